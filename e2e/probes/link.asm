; LINK: prints DOS's upper-memory link and allocation strategy, e.g. "link 00 strategy 0000", as
; functions 5802h and 5800h answer; a function that fails shows "error" and DOS's code instead.
; Both are settings of the whole system, which a program that changes them must give back.
        org 100h
        cpu 8086

Start:
        mov si, Link
        call PutStr
        mov ax, 5802h
        int 21h
        jc .linkerr
        call PutHex8
        jmp .strategy
.linkerr:
        call PutError
.strategy:
        mov si, Strategy
        call PutStr
        mov ax, 5800h
        int 21h
        jc .stratherr
        call PutHex16
        jmp .end
.stratherr:
        call PutError
.end:   call PutCrLf
        mov ax, 4C00h
        int 21h

; AX = DOS error code
PutError:
        mov si, Error
        call PutStr
        jmp PutHex16

Link     db "link ", 0
Strategy db " strategy ", 0
Error    db "error ", 0

%include "dos.inc"
