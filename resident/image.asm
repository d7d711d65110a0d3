; The resident image: the INT 09h and INT 1Ch handlers and their fields, laid out byte for
; byte as they sit at offset 0 of the resident copy's segment.
;
; The same bytes are three things: the template inside LUNIVAR.EXE (patched by the argument
; parser and the installer, never run there), the live copy that runs at interrupt time, and
; the pattern by which a later run recognises that copy. Only the fields, the two far-jump
; operands and the three save bytes may ever differ between a copy and the template.
;
; Position independence: each handler loads DS from CS, every data reference is a constant
; image offset (IMG), and the routines reach each other by relative calls and jumps, so the
; copy runs at offset 0 of any segment. The only absolute addresses are the far-jump operands.
; Interrupts stay disabled throughout: each shared field is updated by a single instruction.

bits 16
cpu 8086

section .image progbits alloc exec write align=1

; The image offset of a label, an assemble-time constant: no relocation ever reaches the image.
%define IMG(label) ((label) - ResidentImage)

; The next byte must lie at image offset %1. TIMES with a negative count stops the assembly,
; so a layout that moves cannot be built.
%macro AT 1
        times ((($ - ResidentImage) == (%1)) - 1) db 0
%endmacro

global ResidentImage
global HotkeyMask, TimeoutTicks, NoBeep, Active, IdleTicks, KeyActivity
global DisplayOffMark, WarningPhase, SavedSpeakerPort, HotkeyHold
global KeyboardHandler, KeyboardJump, OldKeyboardVector, KeyboardSwallow
global TimerHandler, TimerJump, OldTimerVector, BeepOn, BeepOff
global ReadCrtc, WriteCrtc, ResidentDisplayOff, ResidentDisplayOn, BiosDataSegment
global SavedOverflow, SavedRetraceStart, SavedRetraceEnd, HandlerTable, ImageSize

CrtcIndex       equ 3D4h            ; colour address: the resident switch never looks it up
WarningWindow   equ 182             ; ticks before the switch-off in which slots fall
SlotPhase       equ 10              ; IdleTicks mod 32 at a slot: (IdleTicks + 182) mod 32 = 0
HoldTicks       equ 5

ResidentImage:
AT 0000h
HotkeyMask          dw 00FFh        ; BIOS keyboard flag bits that all make the hotkey
AT 0002h
TimeoutTicks        dw 1092         ; idle ticks before the display goes off
AT 0004h
NoBeep              db 0            ; 1 = no warning tones
AT 0005h
Active              db 1            ; 0 = monitoring off; written by later runs
AT 0006h
IdleTicks           dw 0
AT 0008h
KeyActivity         db 0            ; keyboard events since the timer handler last looked
AT 0009h
DisplayOffMark      dw 0            ; non-zero while the display is held off; high byte stays 0
AT 000Bh
WarningPhase        db 0            ; warning slots passed; non-zero swallows make codes
AT 000Ch
SavedSpeakerPort    db 0            ; port 61h read at a tone's start, XOR 03h; 0 = nothing to end
AT 000Dh
HotkeyHold          db 0            ; ticks left in which keyboard bytes pass untouched

; INT 09h, entered for every byte that the keyboard controller delivers, before the BIOS.
AT 000Eh
KeyboardHandler:
        push ds
        push ax
        push cs
        pop ds
        cmp byte [IMG(HotkeyHold)], 0
        jnz short .pass                 ; just after the hotkey every byte passes uncounted
        cmp byte [IMG(Active)], 0
        jz short .pass
        cmp byte [IMG(WarningPhase)], 0
        jz short .count
        in al, 60h                      ; the BIOS reads the same byte again if it gets it
        test al, al
        jns short KeyboardSwallow       ; a make code during a warning never reaches anyone
.count:
        inc byte [IMG(KeyActivity)]
        ; The flag word still shows the state before this byte, as the BIOS has not seen it:
        ; a combination is recognised at the event after the one that completes it.
        mov ds, [IMG(BiosDataSegment)]
        mov ax, [0017h]
        not ax
        test ax, [cs:IMG(HotkeyMask)]   ; every mask bit set in the flags
        jnz short .pass
        ; DS still holds the BIOS data segment: the hotkey's writes go through CS.
        mov byte [cs:IMG(HotkeyHold)], HoldTicks
        mov byte [cs:IMG(KeyActivity)], 0 ; the hotkey itself is no activity
        mov ax, [cs:IMG(TimeoutTicks)]
        mov [cs:IMG(IdleTicks)], ax     ; so that the next quiet tick switches off
.pass:
        pop ax
        pop ds
AT 0057h
KeyboardJump:
        db 0EAh                         ; jmp far: the previous handler takes the byte
AT 0058h
OldKeyboardVector:
        dw 0, 0                         ; offset, segment; filled in by the installer

AT 005Ch
KeyboardSwallow:
        ; The previous handler, which would have acknowledged the interrupt, is skipped: the
        ; controller must get its end of interrupt here, or the keyboard and every interrupt
        ; of lower priority stay blocked.
        mov al, 20h
        out 20h, al
        pop ax
        pop ds
        iret

; INT 1Ch, called by the BIOS timer interrupt at every tick. The quiet tick runs straight
; through to the far jump; every other case branches to the blocks behind it.
AT 0063h
TimerHandler:
        push ax
        push ds
        push cs
        pop ds
        cmp word [IMG(SavedSpeakerPort)], 0 ; a tone to end or a hold to count (bytes 0Ch, 0Dh)
        jnz short .toneOrHold
        cmp byte [IMG(Active)], 0
        jz short .exit
.watch:
        ; One test for activity and the off state together (KeyActivity, then the mark's low
        ; byte; its high byte is never set). CMP with 1 borrows exactly when both are 0, and
        ; that carry becomes the +1 of the new count below.
        cmp word [IMG(KeyActivity)], 1
        jae short .busy
        mov ax, [IMG(TimeoutTicks)]
        sbb ax, [IMG(IdleTicks)]        ; TimeoutTicks - new count, borrow past 0FFFFh
        jbe short .off                  ; the new count reaches TimeoutTicks
        inc word [IMG(IdleTicks)]
        cmp ax, WarningWindow
        jb short .window
.exit:
        pop ds
        pop ax
; EQU keeps the handler's local labels in scope across the jump and its operand.
AT 0090h
TimerJump equ $
        db 0EAh                         ; jmp far: the previous handler gets the tick
AT 0091h
OldTimerVector equ $
        dw 0, 0

.toneOrHold:
        cmp byte [IMG(SavedSpeakerPort)], 0
        jz short .hold
        call BeepOff                    ; even while inactive: a tone lasts one tick
.hold:
        cmp byte [IMG(Active)], 0
        jz short .exit
        cmp byte [IMG(HotkeyHold)], 1
        adc byte [IMG(HotkeyHold)], -1  ; count down, but not past 0
        jmp short .watch

.busy:
        cmp word [IMG(DisplayOffMark)], 0
        jz short .restart
        cmp byte [IMG(KeyActivity)], 0
        jz short .exit                  ; off, and nothing typed
        call ResidentDisplayOn
.restart:
        xor ax, ax
        mov [IMG(DisplayOffMark)], ax
        mov [IMG(WarningPhase)], al
        mov [IMG(IdleTicks)], ax
        jmp short .clearActivity

.off:
        inc word [IMG(IdleTicks)]       ; the count that reached the timeout stays
        call ResidentDisplayOff
        xor ax, ax
.clearActivity:
        mov [IMG(KeyActivity)], al
        jmp short .exit

.window:
        mov al, [IMG(IdleTicks)]
        and al, 1Fh
        cmp al, SlotPhase
        jne short .exit
        ; A warning slot. While Windows runs the count restarts instead: the display must not
        ; go off under it.
        mov ax, 1600h
        int 2Fh
        test al, 7Fh                    ; 00h or 80h: no enhanced-mode Windows
        jnz short .restart
        mov ax, 4680h
        int 2Fh
        cmp al, 80h                     ; left as it was: no real- or standard-mode Windows
        jne short .restart
        inc byte [IMG(WarningPhase)]
        call BeepOn
        jmp short .exit

; A warning tone of about 929 Hz from timer channel 2, to sound until the next tick.
AT 0102h
BeepOn:
        cmp byte [IMG(NoBeep)], 1
        je short .done
        mov al, 0B6h                    ; channel 2, low then high byte, square wave
        out 43h, al
        mov al, 05h                     ; divisor 0505h
        out 42h, al
        out 42h, al
        in al, 61h
        ; Kept with the gate and data bits inverted, so that the field is 0 only when both
        ; were on already and nothing needs undoing: a port that reads 00h still gets its
        ; tone ended.
        xor al, 03h
        mov [IMG(SavedSpeakerPort)], al
        or al, 03h                      ; gate channel 2 and let it drive the speaker
        out 61h, al
.done:
        ret

AT 011Fh
BeepOff:
        mov al, [IMG(SavedSpeakerPort)]
        xor al, 03h                     ; the port's other bits must go back as they were
        out 61h, al
        mov byte [IMG(SavedSpeakerPort)], 0
        ret

; CRT controller access through its index/data pair, AH = register index.
AT 012Ch
ReadCrtc:                               ; returns the register in AL, AH kept
        push dx
        mov dx, CrtcIndex
        mov al, ah
        out dx, al
        inc dx
        in al, dx
        pop dx
        ret

AT 0137h
WriteCrtc:                              ; AL = value; returns AX swapped
        push dx
        mov dx, CrtcIndex
        xchg al, ah
        out dx, ax                      ; AL to the index port, then AH to the data port
        pop dx
        ret

; Vertical sync off: the retrace start moves to 3FFh, a line that the scan never reaches,
; so no vertical sync pulse comes and a DPMS monitor suspends.
AT 0140h
ResidentDisplayOff:
        mov ah, 07h
        call ReadCrtc
        mov [IMG(SavedOverflow)], al
        ; The mark must be non-zero while off, even for an overflow register that reads 00h:
        ; a second switch-off would save its own values and the sync could not come back.
        cmp al, 1
        adc al, 0
        mov [IMG(DisplayOffMark)], al
        mov ah, 10h
        call ReadCrtc
        mov [IMG(SavedRetraceStart)], al
        mov ah, 11h
        call ReadCrtc
        mov [IMG(SavedRetraceEnd)], al
        ; Bit 7 of 11h write-protects 00h-07h, and 07h holds retrace start bits 8 and 9:
        ; the protection goes off first, with retrace end 0 and bits 4-6 as found.
        and al, 70h
        call WriteCrtc
        mov ax, 10FFh
        call WriteCrtc
        mov al, [IMG(SavedOverflow)]
        or al, 84h                      ; retrace start bits 8 and 9
        mov ah, 07h
        call WriteCrtc
        mov al, [IMG(SavedRetraceEnd)]
        and al, 0F0h                    ; the protection back as it was, retrace end 0
        mov ah, 11h
        jmp short WriteCrtc

AT 017Dh
ResidentDisplayOn:
        mov al, [IMG(SavedRetraceEnd)]
        and al, 7Fh                     ; 07h is write-protected until this bit is clear
        mov ah, 11h
        call WriteCrtc
        mov al, [IMG(SavedOverflow)]
        mov ah, 07h
        call WriteCrtc
        mov al, [IMG(SavedRetraceStart)]
        mov ah, 10h
        call WriteCrtc
        mov al, [IMG(SavedRetraceEnd)]
        mov ah, 11h
        jmp short WriteCrtc

AT 019Eh
BiosDataSegment     dw 0040h

AT 01A0h
SavedOverflow       db 0            ; CRTC 07h, 10h and 11h as found at the last switch-off
AT 01A1h
SavedRetraceStart   db 0
AT 01A2h
SavedRetraceEnd     db 0

; Read only in the running program's own template; a copy carries just its first byte.
AT 01A3h
HandlerTable:
        dw IMG(KeyboardHandler), IMG(TimerHandler), IMG(OldKeyboardVector), IMG(OldTimerVector)

ImageSize equ IMG(HandlerTable) + 1

; Every size from 417 to 432 bytes takes the 27 paragraphs that, behind the 5 of the header,
; make the 32-paragraph block.
        times ((ImageSize >= 417) && (ImageSize <= 432)) - 1 db 0
