; Test program: a program that changes a lock state itself, as some games and utilities do at
; their start: it flips Num Lock (bit 5 of 0040h:0017h) and calls INT 16h AH=01h, where a BIOS
; brings the keyboard's LEDs in step. No key is pressed. Tail "N": that many times (1-9).
bits 16
cpu 8086
org 100h

        mov cl, 1
        mov al, [82h]
        sub al, '0'
        cmp al, 9
        ja .go
        or al, al
        jz .go
        mov cl, al
.go:    xor ch, ch
        mov ax, 40h
        mov es, ax
.again: xor byte [es:17h], 20h
        mov ah, 01h
        int 16h
        loop .again
        mov ax, 4C00h
        int 21h
