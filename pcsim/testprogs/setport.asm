; Test program: writes one byte to a port, for state that only code can set (the CRTC index,
; the bits of port 61h). Tail: the port and the value, both in hex ("61 4C").
bits 16
cpu 8086
org 100h

        mov si, 81h
        call SkipBlanks
        call ParseHex
        jc .usage
        mov dx, ax
        call SkipBlanks
        call ParseHex
        jc .usage
        out dx, al
        int 20h
.usage: mov si, Help
        jmp Usage

Help    db "usage: SETPORT port value (hex)", 0

%include "dos.inc"
