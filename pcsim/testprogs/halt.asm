; Test program: sleeps with HLT until two interrupts have come, then ends with the number
; of timer ticks the BIOS counted meanwhile as exit code.
bits 16
cpu 8086
org 100h
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        sti
        hlt
        hlt
        mov ax, [es:6Ch]
        sub ax, bx
        mov ah, 4Ch
        int 21h
