; Test program: sleeps with HLT, interrupts enabled, until the BIOS has counted N timer ticks
; (tail: the number, default 3); whatever else interrupts the sleep is let through. It
; ends with exit code 0, the number of interrupts that woke it as a word at PSP:00F0h.
bits 16
cpu 8086
org 100h

        mov si, 81h
        call SkipBlanks
        mov cx, 3
        call ParseDec
        jc .go
        or ax, ax
        jz .go
        mov cx, ax
.go:    mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        xor dx, dx
        sti
.sleep: hlt
        inc dx
        mov ax, [es:6Ch]
        sub ax, bx
        cmp ax, cx
        jb .sleep
        mov [0F0h], dx
        mov ax, 4C00h
        int 21h

%include "dos.inc"
