; Test program for DOS's break handling. The command tail's letters choose: "b" BREAK ON,
; "i" an INT 23h handler that IRETs, "s" one that returns RETF with carry set, "c" RETF with
; carry clear (none of them: the shell's handler stays). It hooks INT 24h and allocates a
; block (both must be undone by an abort), then makes 10 calls of 30h (checked only with BREAK
; ON), 5 of 02h (always checked) and 5 of 06h (never), and ends with 4Ch, AL = INT 23h calls.
; PSP:00F0h counts the INT 23h calls, PSP:00F2h the work calls that returned.
bits 16
cpu 8086
org 100h

Calls23     equ 0F0h
Done        equ 0F2h

Start:
        xor ax, ax
        mov [Calls23], ax
        mov [Done], ax
        mov si, 81h
        xor dl, dl
        xor di, di                      ; the INT 23h handler chosen, 0 none
.tail:  lodsb
        cmp al, 0Dh
        je .parsed
        cmp al, 'b'
        jne .notB
        mov dl, 1
.notB:  cmp al, 'i'
        jne .notI
        mov di, Iret23
.notI:  cmp al, 's'
        jne .notS
        mov di, RetfCarry23
.notS:  cmp al, 'c'
        jne .tail
        mov di, RetfClear23
        jmp .tail
.parsed:
        mov ax, 3301h
        int 21h
        mov dx, Handler24
        mov ax, 2524h
        int 21h
        mov bx, 1
        mov ah, 48h
        int 21h
        test di, di
        jz .work
        mov dx, di
        mov ax, 2523h
        int 21h
.work:  mov bp, 10                      ; 30h answers in CX: BP counts
.version:
        mov ah, 30h
        int 21h
        inc word [Done]
        dec bp
        jnz .version
        mov bp, 5
.display:
        mov dl, '.'
        mov ah, 02h
        int 21h
        inc word [Done]
        dec bp
        jnz .display
        mov bp, 5
.direct:
        mov dl, '-'
        mov ah, 06h
        int 21h
        inc word [Done]
        dec bp
        jnz .direct
        mov al, [Calls23]
        mov ah, 4Ch
        int 21h

Iret23:
        inc word [cs:Calls23]
        iret
RetfCarry23:
        inc word [cs:Calls23]
        stc
        retf
RetfClear23:
        inc word [cs:Calls23]
        clc
        retf
Handler24:
        mov al, 3
        iret
