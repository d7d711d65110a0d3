; Test program: divides by zero. With "h" as the first character of its command tail it
; first installs its own INT 00h handler, which skips the DIV and sets the exit code to 9.
bits 16
cpu 8086
org 100h
        mov byte [ExitCode], 0
        cmp byte [82h], 'h'
        jne .divide
        mov ax, 2500h
        mov dx, DivideHandler
        int 21h
.divide:
        mov ax, 1234h
        xor bx, bx
        div bx                      ; two bytes: F7 F3
        mov ah, 4Ch
        mov al, [ExitCode]
        int 21h

; The 80386 pushes the address of the failing DIV itself; step over it.
DivideHandler:
        push bp
        mov bp, sp
        add word [bp + 2], 2
        mov byte [cs:ExitCode], 9
        pop bp
        iret

ExitCode db 0
