; XMSUMB n: asks the XMS driver for an upper memory block of n paragraphs (decimal, function 10h)
; and gives it back at once (11h): "umb CD08 size 0080" (the segment and the paragraphs granted),
; "umb error B1 largest 0000" (the driver's code and the largest block it has), or "no XMS".
; Run before and after a program that holds an XMS upper block: the block it holds is not
; granted again, and once given back it is.
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        mov [Paragraphs], ax
        mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne .none
        mov ax, 4310h
        int 2Fh
        mov [Driver], bx
        mov [Driver + 2], es
        mov si, Umb
        call PutStr
        mov ah, 10h
        mov dx, [Paragraphs]
        call far [Driver]
        cmp ax, 1
        jne .error
        mov ax, bx
        call PutHex16
        mov si, Size
        call PutStr
        mov ax, dx
        call PutHex16
        mov dx, bx
        mov ah, 11h
        call far [Driver]
        jmp .end
.error: mov si, Error
        call PutStr
        mov al, bl
        call PutHex8
        mov si, Largest
        call PutStr
        mov ax, dx
        call PutHex16
        jmp .end
.none:  mov si, NoXms
        call PutStr
.end:   call PutCrLf
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Paragraphs dw 0
Driver     dd 0
Umb     db "umb ", 0
Size    db " size ", 0
Error   db "error ", 0
Largest db " largest ", 0
NoXms   db "no XMS", 0
Help    db "usage: XMSUMB paragraphs", 0

%include "dos.inc"
