; Test program: polls INT 16h AH=01h until a key is there, reads it and ends with its
; character as exit code, the way many programs wait for a key.
bits 16
cpu 8086
org 100h
.poll:  mov ah, 01h
        int 16h
        jz .poll
        mov ah, 00h
        int 16h
        mov ah, 4Ch
        int 21h
