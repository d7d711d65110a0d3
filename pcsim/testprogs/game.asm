; Test program: a game as most DOS games are. It takes the keyboard with an INT 09h of its own
; that never chains (reads port 60h, acknowledges, counts the make codes, notes Q), waits for
; every vertical retrace (3DAh bit 3 clear, then set) and counts it, and ends at the first
; retrace after Q, with INT 09h back. The counters lie at fixed offsets, so a test can watch
; them during the run (PSP:0102h on). Tail "m XX": set video mode XXh (hex) first.
; At the end it writes "makes=N retraces=N" through DOS; the exit code is the make count (low byte).
bits 16
cpu 8086
org 100h

        jmp short Start
Makes       dw 0                        ; 0102h: make codes its INT 09h got
Retraces    dw 0                        ; 0104h: retraces waited for
QuitSeen    db 0                        ; 0106h: 1 once Q's make code (10h) came
LastByte    db 0                        ; 0107h: the last byte read from port 60h
Bytes       dw 0                        ; 0108h: every byte its INT 09h got
Old09       dd 0

Start:
        mov si, 81h
.scan:  lodsb
        cmp al, 0Dh
        je .noMode
        or al, 20h
        cmp al, 'm'
        jne .scan
        call SkipBlanks
        call ParseHex
        jc .noMode
        xor ah, ah
        int 10h
.noMode:
        mov al, 09h
        mov dx, Handler09
        mov di, Old09
        call HookVector
        mov dx, 3DAh
Frame:
        cmp byte [QuitSeen], 0
        jne Quit
.inRetrace:
        in al, dx
        test al, 08h
        jnz .inRetrace
.waitRetrace:
        in al, dx
        test al, 08h
        jz .waitRetrace
        inc word [Retraces]
        jmp Frame

Quit:
        mov al, 09h
        mov si, Old09
        call UnhookVector
        mov dx, MakesText
        mov ah, 09h
        int 21h
        mov ax, [Makes]
        call PutDec
        mov dx, RetracesText
        mov ah, 09h
        int 21h
        mov ax, [Retraces]
        call PutDec
        mov dx, LineEnd
        mov ah, 09h
        int 21h
        mov al, [Makes]
        mov ah, 4Ch
        int 21h

Handler09:
        push ax
        in al, 60h
        mov [cs:LastByte], al
        inc word [cs:Bytes]
        test al, 80h
        jnz .done
        inc word [cs:Makes]
        cmp al, 10h
        jne .done
        mov byte [cs:QuitSeen], 1
.done:  mov al, 20h
        out 20h, al
        pop ax
        iret

%include "dos.inc"

MakesText       db "makes=$"
RetracesText    db " retraces=$"
LineEnd         db 13, 10, "$"
