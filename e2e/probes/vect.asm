; VECT: prints the interrupt vectors 09h and 1Ch as they are in the vector table, e.g. "09=F000:E987 1C=F000:FF53".
        org 100h
        cpu 8086

Start:
        mov al, 09h
        call Show
        call PutBlank
        mov al, 1Ch
        call Show
        call PutCrLf
        mov ax, 4C00h
        int 21h

; AL = vector number
Show:
        call PutHex8
        mov dl, '='
        call PutChar
        xor bx, bx
        mov es, bx
        mov bl, al
        shl bx, 1
        shl bx, 1
        cli                     ; both words from the same moment
        mov cx, [es:bx]
        mov ax, [es:bx + 2]
        sti
        call PutHex16
        mov dl, ':'
        call PutChar
        mov ax, cx
        jmp PutHex16

%include "dos.inc"
