; ALLOC n [H]: allocates n paragraphs (decimal) through DOS and prints "allocated n at SSSS", or
; "failed EEEE largest LLLL". With H the upper-memory link is on and upper memory is tried first
; (strategy 80h), both set back afterwards. The block is filled with IRET bytes and freed at exit:
; if DOS wrongly hands out memory that a resident program still uses, its interrupt vectors then
; lead to IRETs, and the case fails on what it checks instead of hanging the machine.
        org 100h
        cpu 8086

Start:
        ; A .COM program gets the largest free block: give back all but the program and a stack.
        mov sp, StackTop
        mov ah, 4Ah
        mov bx, (StackTop - Start + 100h + 15) / 16
        int 21h
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        mov [Paragraphs], ax
        call SkipBlanks
        jz .alloc
        mov al, [si]
        and al, 0DFh
        cmp al, 'H'
        jne .usage

        mov ax, 5800h
        int 21h
        jc .nohigh
        mov [SavedStrategy], ax
        mov ax, 5802h
        int 21h
        jc .nohigh
        mov [SavedLink], al
        mov byte [HighWanted], 1
        mov ax, 5803h
        mov bx, 1
        int 21h
        jc .nohigh
        mov ax, 5801h
        mov bx, 80h             ; upper memory first fit, then low
        int 21h
        jnc .alloc
.nohigh:
        mov si, NoHigh
        call PutStr
        call PutCrLf

.alloc: mov ah, 48h
        mov bx, [Paragraphs]
        int 21h
        jc .failed
        mov dx, ax
        mov si, Allocated
        call PutStr
        mov ax, [Paragraphs]
        call PutDec
        mov si, AtText
        call PutStr
        mov ax, dx
        call PutHex16
        call PutCrLf
        mov es, dx
        xor di, di
        mov al, 0CFh
        mov bx, [Paragraphs]
.fill:  or bx, bx
        jz .restore
        mov cx, 16
        rep stosb
        xor di, di
        mov ax, es
        inc ax
        mov es, ax
        mov al, 0CFh
        dec bx
        jmp .fill
.failed:
        mov si, Failed
        call PutStr
        call PutHex16
        mov si, Largest
        call PutStr
        mov ax, bx
        call PutHex16
        call PutCrLf

.restore:
        cmp byte [HighWanted], 0
        je .exit
        mov ax, 5801h
        mov bx, [SavedStrategy]
        int 21h
        mov ax, 5803h
        xor bh, bh
        mov bl, [SavedLink]
        int 21h
.exit:  mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Paragraphs    dw 0
SavedStrategy dw 0
SavedLink     db 0
HighWanted          db 0
Allocated     db "allocated ", 0
AtText            db " at ", 0
Failed        db "failed ", 0
Largest       db " largest ", 0
NoHigh        db "no upper memory strategy", 0
Help          db "usage: ALLOC paragraphs [H]", 0

%include "dos.inc"

        align 2
ProgramEnd:
StackTop equ ProgramEnd + 256  ; inside the block DOS gave, beyond the file
