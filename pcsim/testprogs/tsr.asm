; Test program: stays resident with handlers for INT 09h, 1Bh and 1Ch that count their calls
; in the resident block and chain to the handlers found. The first character of the command
; tail chooses a misbehaviour for the tests: "s" swallows keyboard bytes with an end of
; interrupt, "n" swallows them without one, "h" makes the INT 1Ch handler hang, and "w"
; makes the keyboard handler write to DS:0080h of whatever code it interrupted.
bits 16
cpu 8086
org 100h

Count09     equ 0F0h                ; in the PSP, so the tests find them at PSP:00F0h
Count1C     equ 0F2h
LastByte    equ 0F4h
Count1B     equ 0F6h

        jmp Install

Mode        db 0
Old09       dd 0
Old1C       dd 0
Old1B       dd 0

Handler1B:
        inc word [cs:Count1B]
        jmp far [cs:Old1B]

Handler09:
        push ax
        inc word [cs:Count09]
        in al, 60h
        mov [cs:LastByte], al
        cmp byte [cs:Mode], 'w'
        jne .noWrite
        mov byte [0080h], 0AAh
.noWrite:
        cmp byte [cs:Mode], 's'
        je .swallowEoi
        cmp byte [cs:Mode], 'n'
        je .swallow
        pop ax
        jmp far [cs:Old09]
.swallowEoi:
        mov al, 20h
        out 20h, al
.swallow:
        pop ax
        iret

Handler1C:
        inc word [cs:Count1C]
        cmp byte [cs:Mode], 'h'
        jne .chain
.hang:  jmp .hang
.chain: jmp far [cs:Old1C]

Install:
        mov word [Count09], 0
        mov word [Count1C], 0
        mov byte [LastByte], 0
        mov word [Count1B], 0
        mov al, [82h]
        mov [Mode], al
        mov ax, 3509h
        int 21h
        mov [Old09], bx
        mov [Old09 + 2], es
        mov ax, 351Ch
        int 21h
        mov [Old1C], bx
        mov [Old1C + 2], es
        mov ax, 351Bh
        int 21h
        mov [Old1B], bx
        mov [Old1B + 2], es
        mov ax, 251Bh
        mov dx, Handler1B
        int 21h
        mov ax, 2509h
        mov dx, Handler09
        int 21h
        mov ax, 251Ch
        mov dx, Handler1C
        int 21h
        mov dx, (Install - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h
