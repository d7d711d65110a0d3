; NUMLOCK: toggles the Num Lock bit of the BIOS keyboard flags (0040h:0017h bit 5) and asks
; INT 16h AH=01h for a key, as a program that sets the lock does: a BIOS that keeps the lights
; in step (SeaBIOS) then sends the keyboard its LED command and polls for the reply, which stays
; in port 60h with no IRQ 1. Prints the new state: "num lock on" or "num lock off".
        org 100h
        cpu 8086

Start:
        push ds
        mov ax, 40h
        mov ds, ax
        xor byte [17h], 20h
        mov bl, [17h]
        pop ds
        mov ah, 01h
        int 16h
        mov si, On
        test bl, 20h
        jnz .say
        mov si, Off
.say:   call PutStr
        call PutCrLf
        mov ax, 4C00h
        int 21h

On      db "num lock on", 0
Off     db "num lock off", 0

%include "dos.inc"
