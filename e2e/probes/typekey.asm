; TYPEKEY n [kkkk]: stays resident and, n timer ticks later (decimal), puts one key into the BIOS
; keyboard buffer (scan code and character kkkk in hex, default 3920h, the space bar), so that a
; program that waits for a key goes on in a run where nobody types. It then unhooks itself and gives
; its memory back at the first tick when DOS is not busy and the timer vector still leads to it.
        org 100h
        cpu 8086

Start:  jmp Init

OldTimer  dd 0
InDos     dd 0
Remaining dw 0
Key       dw 3920h

Tick:
        cmp word [cs:Remaining], 0
        je .leave
        dec word [cs:Remaining]
        jnz .chain
        push ax
        push cx
        mov ah, 05h
        mov cx, [cs:Key]
        int 16h
        pop cx
        pop ax
        ; The key is typed: leave at this tick or, while DOS is busy, at the first tick it is not
        ; (a real DOS kernel is busy whenever its shell reads the next line of a batch).
.leave: push ax
        push bx
        push es
        ; Freeing is only marking the block free, which is safe unless DOS is walking the chain.
        les bx, [cs:InDos]
        cmp byte [es:bx], 0
        jne .keep
        ; Interrupts are off here, so nobody can change the vector between the test and the writes.
        xor ax, ax
        mov es, ax
        cmp word [es:1Ch * 4], Tick
        jne .keep
        mov ax, cs
        cmp [es:1Ch * 4 + 2], ax
        jne .keep
        mov ax, [cs:OldTimer]
        mov [es:1Ch * 4], ax
        mov ax, [cs:OldTimer + 2]
        mov [es:1Ch * 4 + 2], ax
        mov ax, cs
        dec ax
        mov es, ax
        mov word [es:1], 0
.keep:  pop es
        pop bx
        pop ax
.chain: jmp far [cs:OldTimer]   ; nothing can reuse the freed block before this jump has run
ResidentEnd:

Init:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        or ax, ax
        jz .usage
        mov [Remaining], ax
        call SkipBlanks
        jz .hook
        call ParseHex
        jc .usage
        mov [Key], ax
.hook:  ; Said before the timer is hooked: a tick that comes in between counts Remaining down.
        mov si, Typing
        call PutStr
        mov ax, [Key]
        call PutHex16
        mov si, In_
        call PutStr
        mov ax, [Remaining]
        call PutDec
        mov si, Ticks
        call PutStr
        call PutCrLf
        mov ah, 34h
        int 21h
        mov [InDos], bx
        mov [InDos + 2], es
        mov al, 1Ch
        mov dx, Tick
        mov di, OldTimer
        call HookVector

        mov dx, (ResidentEnd - Start + 100h + 15) / 16
        jmp StayResident
.usage: mov si, Help
        jmp Usage

Typing  db "typing key ", 0
In_     db " in ", 0
Ticks   db " ticks", 0
Help    db "usage: TYPEKEY ticks [key]", 0

%include "dos.inc"
