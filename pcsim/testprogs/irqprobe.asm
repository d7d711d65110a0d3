; Test program: counts in BX while the machine raises interrupts at chosen instructions. Its
; INT 1Ch handler logs the count and whether the tick came inside the keyboard chain; its
; INT 09h handler logs each byte and then calls the BIOS, flagging the time inside it.
; Log at PSP:0400h, 4 bytes an entry (kind 1Ch or 09h, a byte, the count), entries at PSP:00F0h.
bits 16
cpu 8086
org 100h

LogCount    equ 0F0h
InKey       equ 0F2h
Log         equ 400h
LogMax      equ 200

Start:
        mov word [LogCount], 0
        mov byte [InKey], 0
        mov ax, 351Ch
        int 21h
        mov [Old1C], bx
        mov [Old1C + 2], es
        mov ax, 3509h
        int 21h
        mov [Old09], bx
        mov [Old09 + 2], es
        mov dx, Handler1C
        mov ax, 251Ch
        int 21h
        mov dx, Handler09
        mov ax, 2509h
        int 21h
        xor bx, bx
        sti
        mov cx, 200
.first: inc bx
        loop .first
        cli                             ; BX 200 here: no interrupt until after the STI's shadow
        times 20 inc bx
        sti
        inc bx                          ; BX 221: the first boundary that takes one again
        mov cx, 200
.second:
        inc bx
        loop .second
        mov al, 1Ch
        mov si, Old1C
        call UnhookVector
        mov al, 09h
        mov si, Old09
        call UnhookVector
        mov ax, 4C00h
        int 21h

; AL = kind, AH = byte; BX is the interrupted count.
Record:
        push si
        mov si, [cs:LogCount]
        cmp si, LogMax
        jae .full
        inc word [cs:LogCount]
        shl si, 1
        shl si, 1
        mov [cs:Log + si], ax
        mov [cs:Log + si + 2], bx
.full:  pop si
        ret

Handler1C:
        push ax
        mov al, 1Ch
        mov ah, [cs:InKey]
        call Record
        pop ax
        jmp far [cs:Old1C]

Handler09:
        push ax
        in al, 60h
        mov ah, al
        mov al, 09h
        call Record
        mov byte [cs:InKey], 1
        pushf
        call far [cs:Old09]
        mov byte [cs:InKey], 0
        pop ax
        iret

Old1C   dd 0
Old09   dd 0

%include "dos.inc"
