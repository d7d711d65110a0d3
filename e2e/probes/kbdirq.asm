; KBDIRQ: causes one real keyboard interrupt (IRQ 1) and reports it, e.g. "irq1 1 byte FA".
; The keyboard controller takes a byte written to port 60h as a keyboard command and answers with
; FAh (acknowledge) through IRQ 1, so the whole INT 09h chain runs as for a key, but with a byte
; that the BIOS ignores and that types nothing. The probe counts the interrupts in front of the
; chain, waits two ticks so that a resident timer handler sees the event, and unhooks itself.
        org 100h
        cpu 8086

Start:
        mov al, 09h
        mov dx, Counter
        mov di, OldKeyboard
        call HookVector

        mov al, 0F4h            ; "enable scanning": harmless, acknowledged with FAh
        out 60h, al
        mov ax, 2
        call WaitTicks

        mov al, 09h
        mov si, OldKeyboard
        call UnhookVector

        mov si, Irq1
        call PutStr
        mov ax, [Count]
        call PutDec
        mov si, Byte_
        call PutStr
        mov al, [LastByte]
        call PutHex8
        call PutCrLf
        mov ax, 4C00h
        int 21h

Counter:
        push ax
        inc word [cs:Count]
        in al, 60h              ; reading the data port again is harmless: the byte stays latched
        mov [cs:LastByte], al
        pop ax
        jmp far [cs:OldKeyboard]

OldKeyboard dd 0
Count       dw 0
LastByte    db 0
Irq1        db "irq1 ", 0
Byte_       db " byte ", 0

%include "dos.inc"
