; Test program: writes where it may (its PSP block, a block DOS gives it, its stack) and
; where it may not (the vector table, the BIOS data area, the shell's environment), so the
; tests can check that the memory guard reports exactly the second kind.
bits 16
cpu 8086
org 100h
        mov byte [80h], 0           ; own PSP
        push ax                     ; own stack
        pop ax
        mov ah, 4Ah                 ; give back what a COM program holds beyond 64 KB
        mov bx, 1000h
        int 21h
        mov ah, 48h                 ; a block DOS grants
        mov bx, 1
        int 21h
        mov es, ax
        mov byte [es:0], 11h
        xor ax, ax
        mov es, ax
        mov byte [es:0200h], 22h    ; vector 80h: not the program's
        mov ax, 40h
        mov es, ax
        mov word [es:00F0h], 3344h  ; BIOS data area
        mov es, [16h]               ; the parent's (shell's) PSP
        mov es, [es:2Ch]            ; and its environment
        mov byte [es:0], 55h
        mov ax, 4C00h
        int 21h
