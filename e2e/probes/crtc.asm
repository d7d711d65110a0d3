; CRTC: prints the VGA CRT controller registers 07h, 10h, 11h and 17h, e.g. "07=1F 10=9C 11=8E 17=A3".
        org 100h
        cpu 8086

Start:
        mov si, Registers
        mov cx, 4
.next:  lodsb
        call PutHex8
        mov dl, '='
        call PutChar
        mov dx, 3D4h
        cli                     ; a resident timer handler may move the index between our two accesses
        out dx, al
        inc dx
        in al, dx
        sti
        call PutHex8
        cmp cx, 1
        je .last
        call PutBlank
.last:  loop .next
        call PutCrLf
        mov ax, 4C00h
        int 21h

Registers db 07h, 10h, 11h, 17h

%include "dos.inc"
