; PEEK seg:off n: hex dump of n bytes (n decimal, default 16), 16 to a line, e.g. "0040:006C 3A 01 00 00".
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseHex
        jc .usage
        mov es, ax
        cmp byte [si], ':'
        jne .usage
        inc si
        call ParseHex
        jc .usage
        mov di, ax
        mov cx, 16
        call SkipBlanks
        jz .dump
        call ParseDec
        jc .usage
        mov cx, ax
.dump:  jcxz .end
.line:  mov ax, es
        call PutHex16
        mov dl, ':'
        call PutChar
        mov ax, di
        call PutHex16
        mov bx, 16
.byte:  call PutBlank
        mov al, [es:di]
        call PutHex8
        inc di
        jnz .same
        mov ax, es              ; the dump may run over the end of a segment: go on in the next one
        add ax, 1000h
        mov es, ax
.same:  dec cx
        jz .eol
        dec bx
        jnz .byte
        call PutCrLf
        jmp .line
.eol:   call PutCrLf
.end:   mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Help    db "usage: PEEK seg:off [count]", 0

%include "dos.inc"
