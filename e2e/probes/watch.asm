; WATCH n [kkkk]: stays resident and looks at the display at every timer tick while another program
; runs: dark is CRTC 10h at FFh (the vertical sync out of the frame) or 17h with bit 7 clear (both
; syncs off). It notes the ticks it found dark, the first key pressed (IRQ 1) once the display was
; dark, and the first tick that finds it lit again. With a key (scan code and character in hex, as
; TYPEKEY takes it) it types that key into the BIOS buffer at tick n, after that tick's look. The
; watch ends at the first lit tick after a dark one (once its key is typed), or after n ticks with
; no key (n + 36 with one); then the probe unhooks itself and gives its memory back at the first
; tick when DOS is not busy and both vectors still lead to it.
; WATCH alone waits up to two seconds for the watch to end and prints what it saw:
;   "watch ended, ticks 12, dark 8 from 3 to 10, key at 10, lit at 11"
; (ticks counted from the watch's start, 0: never), "watch running, ..." when it has not ended.
; The record lives in the BIOS's intra-application area at 0040h:00F0h, which nothing else uses.
        org 100h
        cpu 8086

STATE   equ 0F0h                ; 1 watching, 2 ended
TICKS   equ 0F2h
DARK    equ 0F4h
FIRST   equ 0F6h
LAST    equ 0F8h
KEYAT   equ 0FAh
LIT     equ 0FCh
WATCHING equ 1
ENDED   equ 2

Start:  jmp Init

OldTimer    dd 0
OldKeyboard dd 0
InDos       dd 0
TypeAt      dw 0                ; 0: no key to type
Key         dw 0
Limit       dw 0

Tick:
        push ax
        push bx
        push dx
        push ds
        mov ax, 40h
        mov ds, ax
        cmp word [STATE], WATCHING
        jne .leave
        inc word [TICKS]
        ; The index another program selected is read back and given back.
        mov dx, 3D4h
        in al, dx
        mov bl, al
        mov al, 10h
        out dx, al
        inc dx
        in al, dx
        mov bh, al
        dec dx
        mov al, 17h
        out dx, al
        inc dx
        in al, dx
        dec dx
        xchg al, bl
        out dx, al
        mov ax, [TICKS]
        cmp bh, 0FFh
        je .dark
        test bl, 80h
        jz .dark
        cmp word [LAST], 0
        je .type
        cmp word [LIT], 0
        jne .type
        mov [LIT], ax
        jmp .type
.dark:  inc word [DARK]
        mov [LAST], ax
        cmp word [FIRST], 0
        jne .type
        mov [FIRST], ax
.type:  cmp ax, [cs:TypeAt]
        jne .end
        push cx
        mov cx, [cs:Key]
        mov ah, 05h
        int 16h
        pop cx
        mov ax, [TICKS]
        cmp word [KEYAT], 0
        jne .end
        mov [KEYAT], ax
.end:   cmp ax, [cs:Limit]
        jae .ended
        cmp word [LIT], 0
        je .chain
        cmp ax, [cs:TypeAt]
        jb .chain
.ended: mov word [STATE], ENDED
        ; Ended: leave at this tick or, while DOS is busy, at the first tick it is not.
.leave: push es
        les bx, [cs:InDos]
        cmp byte [es:bx], 0
        jne .keep
        ; Interrupts are off here, so nobody can change a vector between the tests and the writes.
        xor ax, ax
        mov es, ax
        mov ax, cs
        cmp word [es:1Ch * 4], Tick
        jne .keep
        cmp [es:1Ch * 4 + 2], ax
        jne .keep
        cmp word [es:09h * 4], Keyboard
        jne .keep
        cmp [es:09h * 4 + 2], ax
        jne .keep
        mov ax, [cs:OldTimer]
        mov [es:1Ch * 4], ax
        mov ax, [cs:OldTimer + 2]
        mov [es:1Ch * 4 + 2], ax
        mov ax, [cs:OldKeyboard]
        mov [es:09h * 4], ax
        mov ax, [cs:OldKeyboard + 2]
        mov [es:09h * 4 + 2], ax
        mov ax, cs
        dec ax
        mov es, ax
        mov word [es:1], 0
.keep:  pop es
.chain: pop ds
        pop dx
        pop bx
        pop ax
        jmp far [cs:OldTimer]   ; nothing can reuse the freed block before this jump has run

; The key that ends a wait: the first key pressed once the display was seen dark. Its make code is
; read from port 60h, which keeps the byte for the BIOS behind; a release, of a key typed before
; the display went off too, is not it, nor a prefix byte.
Keyboard:
        push ax
        push ds
        mov ax, 40h
        mov ds, ax
        cmp word [STATE], WATCHING
        jne .chain
        cmp word [LAST], 0
        je .chain
        cmp word [KEYAT], 0
        jne .chain
        in al, 60h
        test al, 80h
        jnz .chain
        mov ax, [TICKS]
        mov [KEYAT], ax
.chain: pop ds
        pop ax
        jmp far [cs:OldKeyboard]
ResidentEnd:

Init:
        mov si, 81h
        call SkipBlanks
        jz Report
        call ParseDec
        jc .usage
        or ax, ax
        jz .usage
        mov [Limit], ax
        call SkipBlanks
        jz .hook
        call ParseHex
        jc .usage
        mov [Key], ax
        mov ax, [Limit]
        mov [TypeAt], ax
        add word [Limit], 36
.hook:  push ds
        mov ax, 40h
        mov ds, ax
        cmp word [STATE], WATCHING
        pop ds
        je .busy
        mov si, Watching
        call PutStr
        mov ax, [Limit]
        cmp word [TypeAt], 0
        je .said
        mov ax, [TypeAt]
.said:  call PutDec
        mov si, Ticks
        call PutStr
        cmp word [TypeAt], 0
        je .done
        mov si, Typing
        call PutStr
        mov ax, [Key]
        call PutHex16
        mov si, AtEnd
        call PutStr
.done:  call PutCrLf
        mov ah, 34h
        int 21h
        mov [InDos], bx
        mov [InDos + 2], es
        ; The record starts afresh before the first tick can reach the handler.
        mov ax, 40h
        mov es, ax
        mov di, STATE
        cld
        cli
        mov ax, WATCHING
        stosw
        xor ax, ax
        mov cx, 7
        rep stosw
        sti
        mov al, 09h
        mov dx, Keyboard
        mov di, OldKeyboard
        call HookVector
        mov al, 1Ch
        mov dx, Tick
        mov di, OldTimer
        call HookVector

        mov dx, (ResidentEnd - Start + 100h + 15) / 16
        jmp StayResident
.busy:  mov si, Busy
        call PutStr
        call PutCrLf
        mov ax, 4C01h
        int 21h
.usage: mov si, Help
        jmp Usage

Report:
        mov ax, 40h
        mov es, ax
        cmp word [es:STATE], WATCHING
        je .wait
        cmp word [es:STATE], ENDED
        je .show
        mov si, NoWatch
        call PutStr
        call PutCrLf
        mov ax, 4C01h
        int 21h
.wait:  mov cx, 36
.again: cmp word [es:STATE], WATCHING
        jne .show
        mov ax, 1
        call WaitTicks
        loop .again
.show:  mov si, Ended
        cmp word [es:STATE], ENDED
        je .state
        mov si, Running
.state: call PutStr
        mov bx, Fields
        mov di, TICKS
.field: mov si, [bx]
        or si, si
        jz .last
        call PutStr
        mov ax, [es:di]
        call PutDec
        add bx, 2
        add di, 2
        jmp .field
.last:  call PutCrLf
        mov ax, 4C00h
        int 21h

Watching db "watching ", 0
Ticks    db " ticks", 0
Typing   db ", key ", 0
AtEnd    db " at the last", 0
Busy     db "a watch is running", 0
NoWatch  db "no watch", 0
Ended    db "watch ended", 0
Running  db "watch running", 0
TicksF   db ", ticks ", 0
DarkF    db ", dark ", 0
FromF    db " from ", 0
ToF      db " to ", 0
KeyF     db ", key at ", 0
LitF     db ", lit at ", 0
Fields   dw TicksF, DarkF, FromF, ToF, KeyF, LitF, 0
Help     db "usage: WATCH [ticks [key]]", 0

%include "dos.inc"
