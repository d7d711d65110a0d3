; Test program: sets the video mode its tail gives in hex through INT 10h AH=00h, as any
; program that switches to graphics or back to text does, and ends with exit code 0.
bits 16
cpu 8086
org 100h

        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        call ReadHex
        xor ah, ah
        int 10h
        mov ax, 4C00h
        int 21h

%include "number.inc"
