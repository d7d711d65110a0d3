; SETMODE m: sets video mode m (hexadecimal) through the BIOS, as a program does at its start or
; end, then prints "mode m".
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseHex
        jc .usage
        push ax
        mov ah, 00h
        int 10h
        mov si, Mode
        call PutStr
        pop ax
        call PutHex8
        call PutCrLf
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Mode    db "mode ", 0
Help    db "usage: SETMODE mode (hex)", 0

%include "dos.inc"
