; Test program: counts the vertical retraces (rising edges of 3DAh bit 3) during the number of
; timer ticks its tail gives in decimal (18 without one), taking the ticks from the BIOS data
; area. Writes "retraces=N" through DOS; the exit code is the count's low byte.
bits 16
cpu 8086
org 100h

        mov si, 81h
        call SkipBlanks
        call ParseDec
        jc .none
        test ax, ax
        jnz .wanted
.none:  mov ax, 18
.wanted:
        mov bp, ax
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        mov dx, 3DAh
        xor di, di
        in al, dx
        and al, 08h
        mov ah, al
.poll:  in al, dx
        and al, 08h
        cmp al, ah
        je .time
        mov ah, al
        test al, al
        jz .time
        inc di
.time:  mov cx, [es:6Ch]
        sub cx, bx
        cmp cx, bp
        jb .poll
        mov dx, Text
        mov ah, 09h
        int 21h
        mov ax, di
        call PutDec
        mov dx, LineEnd
        mov ah, 09h
        int 21h
        mov ax, di
        mov ah, 4Ch
        int 21h

%include "dos.inc"

Text            db "retraces=$"
LineEnd         db 13, 10, "$"
