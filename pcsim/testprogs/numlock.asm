; Test program: a program that changes a lock state itself, as some games and utilities do at
; their start: it flips Num Lock (bit 5 of 0040h:0017h) and calls INT 16h AH=01h, where a BIOS
; brings the keyboard's LEDs in step. No key is pressed. Tail "N": that many times.
bits 16
cpu 8086
org 100h

        mov si, 81h
        call SkipBlanks
        mov cx, 1
        call ParseDec
        jc .go
        or ax, ax
        jz .go
        mov cx, ax
.go:
        mov ax, 40h
        mov es, ax
.again: xor byte [es:17h], 20h
        mov ah, 01h
        int 16h
        loop .again
        mov ax, 4C00h
        int 21h

%include "dos.inc"
