; CRTCIDX n: a foreground program caught between its CRTC index write and its data write. It
; selects index 0Eh and waits n timer ticks with interrupts on, then causes a keyboard interrupt
; (as KBDIRQ does) and waits 3 ticks more. After each wait it notes the index that 3D4h reads
; back and CRTC 10h; at the end it prints both, e.g. "off: 0E 10=FF, on: 0E 10=9C". Nothing is
; printed before: the BIOS moves the index when it moves the cursor.
        org 100h
        cpu 8086

Start:
        cld
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        mov bx, ax
        ; A keyboard event first, so that a resident copy starts its count again (or wakes)
        ; and its switch-off falls inside the wait below.
        call KeyboardEvent
        mov dx, 3D4h
        mov al, 0Eh
        out dx, al
        mov ax, bx
        call WaitTicks
        mov di, Noted
        call Note
        call KeyboardEvent
        call Note
        mov si, Off
        call PutStr
        mov si, Noted
        call PutNoted
        mov si, On
        call PutStr
        mov si, Noted + 2
        call PutNoted
        call PutCrLf
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

; The keyboard controller answers a command byte with FAh through IRQ 1; then 3 ticks pass.
KeyboardEvent:
        mov al, 0F4h
        out 60h, al
        mov ax, 3
        jmp WaitTicks

; Notes the index that reads back and CRTC 10h at DI (two bytes, DI advances); selects 0Eh again.
Note:
        mov dx, 3D4h
        cli                     ; nothing may move the index between our accesses
        in al, dx
        stosb
        mov al, 10h
        out dx, al
        inc dx
        in al, dx
        stosb
        dec dx
        mov al, 0Eh
        out dx, al
        sti
        ret

; SI = a noted pair -> "II 10=VV"
PutNoted:
        mov al, [si]
        call PutHex8
        push si
        mov si, Start10
        call PutStr
        pop si
        mov al, [si + 1]
        jmp PutHex8

Off     db "off: ", 0
On      db ", on: ", 0
Start10 db " 10=", 0
Help    db "usage: CRTCIDX ticks", 0
Noted   times 4 db 0

%include "dos.inc"
