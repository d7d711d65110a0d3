; MCB [U]: lists the DOS memory control block chain, one line per block: segment, signature, owner,
; size (paragraphs) and name, e.g. "0253 M 0254 0020 LUNIVAR". With an argument the upper-memory
; link is switched on for the walk, so the chain runs on into the upper arena, and set back after.
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .walk
        mov ax, 5802h
        int 21h
        jc .nolink              ; no upper-memory link in this DOS: list what there is
        mov [SavedLink], al
        mov ax, 5803h
        mov bx, 1
        int 21h
        jc .nolink
        mov byte [Linked], 1
        jmp .walk
.nolink:
        mov si, NoLink
        call PutStr
        call PutCrLf

.walk:  mov ah, 52h
        int 21h
        mov ax, [es:bx - 2]
        mov cx, 1000            ; a broken chain must not keep the probe going for ever
.block: mov es, ax
        call PutHex16
        call PutBlank
        mov dl, [es:0]
        call PutChar
        call PutBlank
        mov ax, [es:1]
        call PutHex16
        call PutBlank
        mov ax, [es:3]
        call PutHex16
        call PutName
        call PutCrLf
        mov dl, [es:0]
        cmp dl, 'Z'
        je .done
        cmp dl, 'M'
        jne .broken
        mov ax, es
        add ax, [es:3]
        jc .broken
        inc ax
        jz .broken
        loop .block
.broken:
        mov si, Broken
        call PutStr
        call PutCrLf
        mov byte [ExitCode], 1

.done:  cmp byte [Linked], 0
        je .exit
        mov ax, 5803h
        xor bh, bh
        mov bl, [SavedLink]
        int 21h
.exit:  mov ah, 4Ch
        mov al, [ExitCode]
        int 21h

; The name field as far as it holds printable characters: DOS writes a program's name there and
; ends a short one with 00h; other blocks may hold leftovers, shown as they are.
PutName:
        push cx
        push si
        mov si, 8
        mov cx, 8
.char:  mov dl, [es:si]
        or dl, dl
        jz .end
        cmp si, 8
        jne .sep
        call PutBlank
.sep:
        cmp dl, ' '
        jb .dot
        cmp dl, 7Eh
        jbe .put
.dot:   mov dl, '.'
.put:   call PutChar
        inc si
        loop .char
.end:   pop si
        pop cx
        ret

SavedLink db 0
Linked    db 0
ExitCode  db 0
NoLink    db "no upper-memory link", 0
Broken    db "chain broken", 0

%include "dos.inc"
