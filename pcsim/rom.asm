; ROM of the simulated PC, segment F000h: the BIOS code that must run as real machine code
; (it calls other interrupts or must be chained like a real BIOS), and the one-byte stubs
; behind which the C++ services run. pcsim finds every entry through the table at offset 0.
bits 16
cpu 8086
org 0

; The order is pcsim's RomEntry enumeration.
EntryTable:
        dw Int08, Int09, Idle, XmsEntry, XmsService, Int09Translate, VectorStubs, DataArea
        dw DosDispatcher, Int21, Int21After23, Int21Break, Int74, Int74Receive
        dw Int74Emulator, Int74Event, MouseDriver

; IRQ 0. The tick count lives in the BIOS data area because DOS and programs read it there;
; INT 1Ch comes before the end of interrupt, as in the IBM BIOS, so a user hook runs while
; the timer is still in service and no second tick can nest inside it. Like an AT BIOS it
; runs with interrupts enabled until the end of interrupt.
Int08:
        sti
        push ax
        push ds
        mov ax, 40h
        mov ds, ax
        add word [6Ch], 1
        adc word [6Eh], 0
        cmp word [6Eh], 18h             ; 1800B0h ticks make a day
        jne .noMidnight
        cmp word [6Ch], 0B0h
        jne .noMidnight
        mov word [6Ch], 0
        mov word [6Eh], 0
        mov byte [70h], 1
.noMidnight:
        int 1Ch
        mov al, 20h
        cli
        out 20h, al
        pop ds
        pop ax
        iret

; IRQ 1. The byte is read from the controller here, so every handler chained in front of
; this one sees the same byte at port 60h. The translation into flags and buffered keys is
; a C++ service on the NOP; it answers AH = 1 when Ctrl-Break must be reported through
; INT 1Bh, which a real BIOS calls before it acknowledges the interrupt. An AT BIOS enables
; interrupts for its work, so a timer tick can arrive inside it.
Int09:
        sti
        push ax
        in al, 60h
Int09Translate:
        nop
        cmp ah, 1
        jne .eoi
        int 1Bh
.eoi:
        mov al, 20h
        cli
        out 20h, al
        pop ax
        iret

; IRQ 12, the PS/2 mouse on the slave controller. The BIOS takes each byte of a packet from
; port 60h; the service on the NOP collects the packet and, once it is whole and the driver has
; enabled the device, answers AH = 1 with its words in BX (status), CX (X) and DX (Y). They go
; on the stack as a PS/2 BIOS passes them, status deepest and a zero word last, for the handler
; set with INT 15h C207h, which returns with RETF; interrupts stay off, as in SeaBIOS. Then the
; end of interrupt to the slave and to the master, as every AT BIOS does.
Int74:
        push ax
        push bx
        push cx
        push dx
        in al, 60h
Int74Receive:
        nop
        jmp short Int74Driver

; IRQ 12 as DOSBox and DOSBox-X take it: the emulator's own handler, with nothing in port 60h.
; Both enable interrupts on entry; the service on the NOP takes the next event of the
; emulator's queue and answers as Int74Receive does.
Int74Emulator:
        sti
        push ax
        push bx
        push cx
        push dx
Int74Event:
        nop
Int74Driver:
        cmp ah, 1
        jne .eoi
        push ds
        push es
        push si
        push di
        push bp
        push bx
        push cx
        push dx
        xor ax, ax
        push ax
        call far [cs:MouseDriver]
        add sp, 8
        pop bp
        pop di
        pop si
        pop es
        pop ds
.eoi:
        cli
        mov al, 20h
        out 0A0h, al
        out 20h, al
        pop dx
        pop cx
        pop bx
        pop ax
        iret

; The far pointer INT 15h C207h sets (0:0 while no driver is installed).
MouseDriver:
        dd 0

; Where the machine waits while no program runs, like a shell waiting for a command.
; pcsim stops when an interrupt returns here, so the loop itself never spins.
Idle:
        sti
        jmp Idle

; XMS drivers begin with a short jump over three NOPs so that others can hook the entry.
XmsEntry:
        jmp short XmsService
        nop
        nop
        nop
XmsService:
        retf

; CALL 5 / PSP:0050h style entries land here when a program uses the CP/M-style gateway.
DosDispatcher:
        int 21h
        retf

; INT 21h. DOS looks for Ctrl-C first: when one is due the service on the NOP writes ^C and
; goes on at Int21Break, which calls INT 23h with the caller's registers. An IRET, or a RETF
; with carry clear, restarts the function; after a RETF with carry set the service behind the
; call aborts the program.
Int21:
        nop
        jmp VectorStubs + 21h
Int21Break:
        int 23h
Int21After23:
        nop
        jmp Int21

        align 16
; Vectors 1Dh-1Fh, 41h, 43h and 46h point at tables, not code; zeros keep them harmless.
DataArea:
        times 64 db 0

        align 256
; The default handler of each vector n is the IRET at VectorStubs + n; the C++ service for
; vector n runs just before it, with the caller's flags on the stack at SS:SP+4.
VectorStubs:
        times 256 iret
