; KEYS: takes every key waiting in the BIOS keyboard buffer, as a program that reads the keyboard
; would get them (INT 16h), and prints their scan code and character words, e.g. "keys 1E61", or
; "keys none" when no key is waiting.
        org 100h
        cpu 8086

Start:
        mov si, Keys
        call PutStr
        mov si, None
.next:  mov ah, 01h
        int 16h
        jz .end
        mov ah, 00h
        int 16h
        call PutBlank
        call PutHex16
        mov si, Empty
        jmp .next
.end:   call PutStr
        call PutCrLf
        mov ax, 4C00h
        int 21h

Keys    db "keys", 0
None    db " none"
Empty   db 0

%include "dos.inc"
