; WAITT n: waits n BIOS timer ticks (decimal) by watching the tick count, then prints "waited n ticks".
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        call WaitTicks
        mov si, Waited
        call PutStr
        call PutDec
        mov si, Ticks
        call PutStr
        call PutCrLf
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Waited  db "waited ", 0
Ticks   db " ticks", 0
Help    db "usage: WAITT ticks", 0

%include "dos.inc"
