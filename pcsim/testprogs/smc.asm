; Test program: runs a routine, rewrites its immediate operand and runs it again, as an
; installer does when it copies code over code that ran before. Ends with the second result.
bits 16
cpu 8086
org 100h
        call Routine
        mov byte [Routine + 1], 42
        call Routine
        mov ah, 4Ch
        int 21h
Routine:
        mov al, 7
        ret
