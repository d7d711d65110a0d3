; Test program: a PS/2 mouse driver as CTMOUSE sets one up, through the BIOS alone: reset
; (C201h), initialise for 3-byte packets (C205h), its handler (C207h), enable (C200h). It never
; touches INT 74h or the ports: the BIOS's IRQ 12 handler calls it with the packet's words on
; the stack. It stays resident and counts in its PSP, where a test reads them:
;   PSP:00F0h  word  packets its handler got
;   PSP:00F2h  word  packets with a button down
;   PSP:00F4h  word  the last status word, 00F6h the last X word, 00F8h the last Y word
;   PSP:00FAh  word  1 when a call found interrupts enabled
;   PSP:00FCh  word  IRQ 12 calls its own INT 74h hook saw (tail "h")
; Tail "h": it also hooks INT 74h, counting and chaining, as a resident program that came after
; another's hook would. Tail "u": no resident stay; it takes the handler away again (C200h
; BH=0, C207h 0:0) and ends.
; Exit code 1 with a message when the BIOS refuses a step.
bits 16
cpu 8086
org 100h

Packets     equ 0F0h
Pressed     equ 0F2h
LastStatus  equ 0F4h
LastX       equ 0F6h
LastY       equ 0F8h
SawIf       equ 0FAh
Hooked      equ 0FCh

        jmp Install

; Called far by the BIOS: [bp+12] status, [bp+10] X, [bp+8] Y, [bp+6] Z; ends with RETF.
Handler:
        push bp
        mov bp, sp
        push ax
        pushf
        pop ax
        test ax, 0200h
        jz .noIf
        mov word [cs:SawIf], 1
.noIf:
        inc word [cs:Packets]
        mov ax, [bp + 12]
        mov [cs:LastStatus], ax
        test al, 07h
        jz .up
        inc word [cs:Pressed]
.up:    mov ax, [bp + 10]
        mov [cs:LastX], ax
        mov ax, [bp + 8]
        mov [cs:LastY], ax
        pop ax
        pop bp
        retf

Old74       dd 0

Hook74:
        inc word [cs:Hooked]
        jmp far [cs:Old74]

Install:
        xor ax, ax
        mov [Hooked], ax
        mov [Packets], ax
        mov [Pressed], ax
        mov [LastStatus], ax
        mov [LastX], ax
        mov [LastY], ax
        mov [SawIf], ax
        cmp byte [82h], 'u'
        je Remove
        mov ax, 0C201h
        int 15h
        jc Refused
        mov ax, 0C205h
        mov bh, 3
        int 15h
        jc Refused
        mov ax, 0C207h
        push cs
        pop es
        mov bx, Handler
        int 15h
        jc Refused
        mov ax, 0C200h
        mov bh, 1
        int 15h
        jc Refused
        cmp byte [82h], 'h'
        jne .stay
        mov ax, 3574h
        int 21h
        mov [Old74], bx
        mov [Old74 + 2], es
        mov ax, 2574h
        mov dx, Hook74
        int 21h
.stay:  mov dx, (Install - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h

Remove:
        mov ax, 0C200h
        mov bh, 0
        int 15h
        mov ax, 0C207h
        xor bx, bx
        mov es, bx
        int 15h
        mov ax, 4C00h
        int 21h

Refused:
        mov dx, RefusedText
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

RefusedText db "the BIOS has no pointing device", 13, 10, "$"
