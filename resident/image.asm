; The resident image: the INT 09h, INT 74h and INT 1Ch handlers and their fields, laid out
; byte for byte as they sit at offset 0 of the resident copy's segment.
;
; The same bytes are three things: the template inside LUNIVAR.EXE (patched by the argument
; parser and the installer, never run there), the live copy that runs at interrupt time, and
; the pattern by which a later run recognises that copy. Only the fields, the three far-jump
; operands, the three save bytes and the last key byte may ever differ between a copy and the
; template; a later run compares every other byte.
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

; The next byte must lie at image offset %1. TIMES with a negative count stops the assembly.
; Only what later runs address directly is pinned: the fields, and HandlerTable, through which
; they reach everything else. The code falls where it assembles; tests and the DOSBox cases
; take its offsets from the build's symbol list.
%macro AT 1
        times ((($ - ResidentImage) == (%1)) - 1) db 0
%endmacro

global ResidentImage
global HotkeyMask, TimeoutTicks, NoBeep, Active, IdleTicks, KeyActivity
global DisplayOffMark, WarningPhase, SavedSpeakerPort, HotkeyHold
global KeyboardHandler, KeyboardJump, OldKeyboardVector, KeyboardSwallow
global MouseHandler, MouseJump, OldMouseVector
global TimerHandler, TimerJump, OldTimerVector, BeepOn, BeepOff
global ReadCrtc, ResidentDisplayOff, ResidentDisplayOn
global SavedOverflow, SavedRetraceStart, SavedRetraceEnd, LastKeyByte, HandlerTable, ImageSize
global OverflowWrite, RetraceStartWrite, RetraceEndWrite

CrtcIndex       equ 3D4h            ; colour address: the resident switch never looks it up
WarningWindow   equ 182             ; ticks before the switch-off in which slots fall
SlotPhase       equ 10              ; IdleTicks mod 32 at a slot: (IdleTicks + 182) mod 32 = 0
HoldTicks       equ 5               ; resident/image.h names it for the runs that do what the hotkey does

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
SavedSpeakerPort    db 0            ; port 61h read at a tone's start, OR 0FCh; 0 = no tone
AT 000Dh
HotkeyHold          db 0            ; ticks left in which keyboard bytes pass untouched

; INT 09h, entered for every byte that the keyboard controller delivers, before the BIOS.
; Every byte pays for this handler, so its fields are reached through CS prefixes: DS is
; loaded only once, for the BIOS flags.
KeyboardHandler:
        push ds
        push ax
        in al, 60h                      ; the BIOS reads the same byte again if it gets it
        ; Every byte that passes the copy is noted, counted or not, so that the tick takes as
        ; activity only a byte that went to another handler (a program's own, a mouse driver).
        mov [cs:IMG(LastKeyByte)], al
        ; Active is 0 or 1: below or equal means inactive, or in the hold after the hotkey,
        ; where every byte passes uncounted.
        mov ah, [cs:IMG(Active)]
        cmp ah, [cs:IMG(HotkeyHold)]
        jbe short .pass
        cmp byte [cs:IMG(WarningPhase)], 0
        jz short .count
        test al, al
        js short .count                 ; bytes from 80h count, even during a warning
        ; A make code during a warning never reaches anyone, unless the warning was silent
        ; (NoBeep 1) and the display is still on: then nothing has told the user to stop typing.
        mov al, [cs:IMG(NoBeep)]
        dec ax                          ; AL 0 only for the one value that silences
        or al, [cs:IMG(DisplayOffMark)] ; the mark's high byte is never set
        jnz short KeyboardSwallow
.count:
        inc byte [cs:IMG(KeyActivity)]
        ; The flag word still shows the state before this byte, as the BIOS has not seen it:
        ; a combination is recognised at the event after the one that completes it. It lies at
        ; 0040h:0017h, which is 0000h:0417h: a segment of 0 needs no constant in the image.
        xor ax, ax
        mov ds, ax
        mov ax, [0417h]
        not ax
        test ax, [cs:IMG(HotkeyMask)]   ; every mask bit set in the flags
        jnz short .pass
        push cs                         ; shorter than four CS prefixes, and only on the hotkey
        pop ds
        mov byte [IMG(HotkeyHold)], HoldTicks
        mov byte [IMG(KeyActivity)], 0  ; the hotkey itself is no activity
        mov ax, [IMG(TimeoutTicks)]
        mov [IMG(IdleTicks)], ax        ; so that the next quiet tick switches off
.pass:
        pop ax
        pop ds
KeyboardJump:
        db 0EAh                         ; jmp far: the previous handler takes the byte
OldKeyboardVector:
        dw 0, 0                         ; offset, segment; filled in by the installer

KeyboardSwallow:
        ; The previous handler, which would have acknowledged the interrupt, is skipped: the
        ; controller must get its end of interrupt here, or the keyboard and every interrupt
        ; of lower priority stay blocked.
        mov al, 20h
        out 20h, al
        pop ax
        pop ds
        iret

; INT 74h, IRQ 12: every event of a PS/2 mouse, or of an emulator's mouse, which never shows
; in port 60h there. The previous handler reads the controller and acknowledges both PICs, and
; may enable interrupts at once (both DOSBoxes do): the one change here is made in a single
; instruction before it runs, so a tick or a key inside it finds the count whole. Counted
; even while inactive or in the hold: the tick ignores it then, or takes it as the user's.
MouseHandler:
        inc byte [cs:IMG(KeyActivity)]
MouseJump:
        db 0EAh                         ; jmp far: the previous handler, always
OldMouseVector:
        dw 0, 0

; INT 1Ch, called by the BIOS timer interrupt at every tick. The quiet tick runs straight
; through to the far jump; every other case branches to the blocks behind it.
TimerHandler:
        push ax
        push ds
        push cs
        pop ds
.top:
        mov ax, [IMG(SavedSpeakerPort)] ; AL a tone to end, AH a hold to count
        test ax, ax
        jnz short .toneOrHold
.active:
        cmp byte [IMG(Active)], 0
        jz short .exit
        ; A byte in the controller's output latch that the copy's keyboard handler never saw
        ; went to a program's own handler: activity all the same. Only with no byte waiting
        ; (bit 0 of 64h clear) is port 60h read, so nothing is taken from the program that
        ; owns the interrupt; an XT's port 64h reads FFh and is left alone.
        in al, 64h
        test al, 1
        jnz short .watch
        in al, 60h
        cmp al, [IMG(LastKeyByte)]
        jne short .bypassed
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
TimerJump equ $
        db 0EAh                         ; jmp far: the previous handler gets the tick
OldTimerVector equ $
        dw 0, 0

.toneOrHold:
        test al, al
        jz short .hold
        call BeepOff                    ; even while inactive: a tone lasts one tick
        jmp short .top                  ; round again for a hold, now with the tone ended
.hold:
        ; Counted down whatever Active says: only an active copy's keyboard handler looks at
        ; the hold, and five ticks are over long before a later run could set it active again.
        dec byte [IMG(HotkeyHold)]
        jmp short .active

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
; A warning tone of about 929 Hz from timer channel 2, to sound until the next tick.
BeepOn equ $
        cmp byte [IMG(NoBeep)], 1
        je short .exit
        mov al, 0B6h                    ; channel 2, low then high byte, square wave
        out 43h, al
        mov al, 05h                     ; divisor 0505h
        out 42h, al
        out 42h, al
        in al, 61h
        ; The speaker bits as found, under six set bits that the end of the tone ANDs with:
        ; never 0, so it also marks the tone as sounding, whatever the port read.
        or al, 0FCh
        mov [IMG(SavedSpeakerPort)], al
        cbw                             ; AH = FFh: this time nothing is cleared
        call BeepOff.speaker
        jmp short .exit

.bypassed:
        mov [IMG(LastKeyByte)], al      ; counted once; nothing to swallow, it never came here
        ; FAh to FFh are the controller's own replies (acknowledge, resend, errors), which a
        ; BIOS that sends the keyboard a command (the lock lights, the typematic rate) leaves
        ; there by polling, with no interrupt: no key.
        cmp al, 0FAh
        jae short .watch
        jmp short .activity
.off:
        ; The count that reached the timeout stays. A key that gets in while the display
        ; goes off is not lost: it brings the picture back at the next tick.
        inc word [IMG(IdleTicks)]
        stc                             ; the off half of the switch
        call ResidentDisplayOff
.toExit:
        jmp short .exit
.busy:
        cmp byte [IMG(KeyActivity)], 0
        jz short .toExit                ; off, and nothing typed
.activity:
        cmp word [IMG(DisplayOffMark)], 0 ; and the carry clear: the on half of the switch
        jz short .restart
        call ResidentDisplayOn
.restart:
        xor ax, ax
        mov [IMG(KeyActivity)], ax      ; and the mark's low byte
        mov [IMG(DisplayOffMark) + 1], ax ; the mark's high byte and WarningPhase
        mov [IMG(IdleTicks)], ax
        jmp short .toExit

; The display switch off (carry set) and back on (carry clear), both halves in one frame: the
; foreground program may have written an index and not yet its data byte, so the index goes
; back last. Off moves the retrace start to 3FFh, a line that the scan never reaches, so no
; vertical sync pulse comes and a DPMS monitor suspends; on writes back what off found. Both
; begin with the retrace start: no mode has it at 0FFh, so it tells the switch-off's pattern.
ResidentDisplayOff:
ResidentDisplayOn equ $
        push dx
        mov dx, CrtcIndex
        in al, dx                       ; the VGA index register reads back
        push ax
        mov ah, 10h
        call ReadCrtc                   ; the carry, off or on, is kept
        jnc short .on
        ; Already dark, by another run's immediate switch: those are no values to give back,
        ; and the copy takes none; it stays on as far as it knows.
        cmp al, 0FFh
        je short .index
        mov [IMG(SavedRetraceStart)], al
        mov ah, 07h
        call ReadCrtc
        mov [IMG(SavedOverflow)], al
        inc byte [IMG(DisplayOffMark)]  ; 0 until now: off, and never mistaken for on
        mov ah, 11h
        call ReadCrtc
        mov [IMG(SavedRetraceEnd)], al
        ; Bit 7 of 11h write-protects 00h-07h, and 07h holds retrace start bits 8 and 9:
        ; the protection goes off first, with retrace end 0 and bits 4-6 as found.
        and al, 70h
        xchg al, ah
        out dx, ax
        mov ax, 0FF10h
        out dx, ax
        mov ax, [IMG(OverflowWrite)]
        or ah, 84h                      ; retrace start bits 8 and 9
        out dx, ax
        mov ax, [IMG(RetraceEndWrite)]
        and ah, 0F0h                    ; the protection back as it was, retrace end 0
.last:
        out dx, ax
.index:
        pop ax
        out dx, al                      ; the foreground's index
        pop dx
        ret
.on:
        ; A program that set a video mode meanwhile has brought the picture back with its own
        ; timings; the old mode's values would spoil them, and the count restarts all the same.
        inc al
        jnz short .index
        mov ax, [IMG(RetraceEndWrite)]
        and ah, 7Fh                     ; 07h is write-protected until bit 7 is clear
        out dx, ax
        mov ax, [IMG(OverflowWrite)]
        out dx, ax
        mov ax, [IMG(RetraceStartWrite)]
        out dx, ax
        mov ax, [IMG(RetraceEndWrite)]  ; all of it, the protection included
        jmp short .last

; The speaker bits get back what they had before the tone; every other bit of port 61h stays
; as it reads now, since a foreground program may have changed one meanwhile (bits 2 and 3
; switch the parity and channel checks; on a PC or XT bits 6 and 7 drive the keyboard).
BeepOff:
        mov ah, 0
        xchg ah, [IMG(SavedSpeakerPort)]
.speaker:                               ; AH = the mask for the speaker bits, set before it
        in al, 61h
        or al, 03h                      ; gate channel 2 and let it drive the speaker
        and al, ah
        out 61h, al
        ret

; A CRT controller register, AH = its index, DX = 3D4h, which the display switch loads once
; for the whole sequence. Writes need no routine: OUT DX, AX puts AL on the index port and AH
; on the data port. The carry goes through untouched.
ReadCrtc:                               ; returns the register in AL, AH and DX kept
        mov al, ah
        out dx, al
        inc dx
        in al, dx
        dec dx
        ret

; CRTC 07h, 10h and 11h as found at the last switch-off, each behind its index: one word
; load gives OUT DX, AX what it writes.
OverflowWrite       db 07h
SavedOverflow       db 0
RetraceStartWrite   db 10h
SavedRetraceStart   db 0
RetraceEndWrite     db 11h
SavedRetraceEnd     db 0
LastKeyByte         db 0            ; the last byte that passed the keyboard handler, or the
                                    ; tick's last read of port 60h

; Read only in the running program's own template; a copy carries just its first byte.
AT 01AEh
HandlerTable:
        dw IMG(KeyboardHandler), IMG(TimerHandler), IMG(OldKeyboardVector), IMG(OldTimerVector)
        dw IMG(MouseHandler), IMG(OldMouseVector)

ImageSize equ IMG(HandlerTable) + 1

; Every size from 417 to 432 bytes takes the 27 paragraphs that, behind the 5 of the header,
; make the 32-paragraph block.
        times ((ImageSize >= 417) && (ImageSize <= 432)) - 1 db 0
