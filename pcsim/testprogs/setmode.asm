; Test program: sets the video mode its tail gives in hex through INT 10h AH=00h, as any
; program that switches to graphics or back to text does, and ends with exit code 0 (1, with
; nothing set, when its tail holds no mode).
bits 16
cpu 8086
org 100h

        mov si, 81h
        call SkipBlanks
        call ParseHex
        mov ah, 4Ch
        jc .end                         ; no mode given: exit code 1, nothing set
        xor ah, ah
        int 10h
        mov ax, 4C00h
.end:   int 21h

%include "dos.inc"
