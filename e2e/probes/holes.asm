; HOLES n1 n2 ...: lays out upper memory for a best-fit request. It allocates blocks of the given
; sizes (paragraphs, decimal) one after another in upper memory (link on, strategy 40h: first fit,
; upper memory only), keeps every second one (its owner becomes itself, so it outlives the probe)
; and frees the others again, which leaves holes between kept blocks. One line per block, e.g.
; "hole 100 at CC01" and "kept 1 at CC66"; "failed EEEE" when DOS refuses one. Link and strategy
; are set back at the end.
        org 100h
        cpu 8086

Start:
        ; A .COM program gets the largest free block: give back all but the program and a stack.
        mov sp, StackTop
        mov ah, 4Ah
        mov bx, (StackTop - Start + 100h + 15) / 16
        int 21h
        mov ax, 5800h
        int 21h
        mov [SavedStrategy], ax
        mov ax, 5802h
        int 21h
        mov [SavedLink], al
        mov ax, 5803h
        mov bx, 1
        int 21h
        jc .nolink
        mov ax, 5801h
        mov bx, 40h
        int 21h
        jc .nolink

        ; All blocks first, then the holes: a hole freed at once would take the next block.
        mov si, 81h
        xor bp, bp              ; bytes used in Blocks (size, segment)
.next:  call SkipBlanks
        jz .holes
        cmp bp, MaxBlocks * 4
        je .usage
        call ParseDec
        jc .usage
        mov bx, ax
        mov [Blocks + bp], ax
        mov ah, 48h
        int 21h
        jc .failed
        mov [Blocks + bp + 2], ax
        add bp, 4
        jmp .next
.failed:
        push ax
        mov si, Failed
        call PutStr
        pop ax
        call PutHex16
        call PutCrLf
.holes: xor bx, bx
.block: cmp bx, bp
        je .restore
        mov dx, [Blocks + bx + 2]
        mov si, Kept
        test bl, 4              ; every second entry is kept
        jnz .keep
        mov es, dx
        mov ah, 49h
        int 21h
        mov si, Hole
        jmp .say
.keep:  mov ax, dx
        dec ax
        mov es, ax
        mov [es:1], dx          ; the owner word of its control block: the block owns itself
.say:   call PutStr
        mov ax, [Blocks + bx]
        call PutDec
        mov si, AtText
        call PutStr
        mov ax, dx
        call PutHex16
        call PutCrLf
        add bx, 4
        jmp .block
.nolink:
        mov si, NoLink
        call PutStr
        call PutCrLf
.restore:
        mov ax, 5801h
        mov bx, [SavedStrategy]
        int 21h
        mov ax, 5803h
        xor bh, bh
        mov bl, [SavedLink]
        int 21h
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

MaxBlocks     equ 16
SavedStrategy dw 0
SavedLink     db 0
Hole          db "hole ", 0
Kept          db "kept ", 0
AtText        db " at ", 0
Failed        db "failed ", 0
NoLink        db "no upper memory link", 0
Help          db "usage: HOLES paragraphs...", 0

%include "dos.inc"

        align 2
Blocks:                         ; MaxBlocks pairs of size and segment words, beyond the file
ProgramEnd equ Blocks + MaxBlocks * 4
StackTop equ ProgramEnd + 256  ; inside the block DOS gave, beyond the file
