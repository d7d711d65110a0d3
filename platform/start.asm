; Start-up code of LUNIVAR.EXE: CPU test, segments, stack, bss, then the C++ main.
; Also the runtime's break hooks, which must be assembly: they run at interrupt time
; with any DS.
bits 16

section .startup progbits alloc exec nowrite align=1

global Start
extern LunivarMain, __bss_start, __bss_end, __stack_top

cpu 8086
Start:
        ; The front end is 80386 code; an 8086 or 286 must get a message, not a crash.
        ; An 8086 keeps FLAGS bits 12-15 set; a 286 in real mode keeps them clear.
        pushf                           ; the flags as DOS gave them, back after the test
        pushf
        pop ax
        and ax, 0FFFh
        push ax
        popf
        pushf
        pop ax
        and ax, 0F000h
        cmp ax, 0F000h
        je OldProcessor
        or ax, 0F000h
        push ax
        popf
        pushf
        pop ax
        test ax, 0F000h
        jz OldProcessor

cpu 386
        popf
        mov bx, es                      ; DOS hands over the PSP in ES
        mov ax, cs
        cli
        mov ss, ax
        mov esp, __stack_top            ; the upper half of ESP must be clear: 32-bit code uses it
        sti
        mov ds, ax
        mov es, ax
        cld
        mov di, __bss_start
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb
        mov [ProgramPsp], bx
        call dword LunivarMain          ; 32-bit call: compiled code returns with a 32-bit ret
        ; LunivarMain never returns; should it, end the run cleanly.
        mov ax, 4CFFh
        int 21h

cpu 8086
OldProcessor:
        ; Through the BIOS so that the line reaches the screen even when output is redirected.
        mov si, OldCpuText
.next:  cs lodsb
        test al, al
        jz .done
        mov ah, 0Eh
        mov bx, 7
        int 10h
        jmp .next
.done:  mov ah, 30h                     ; DOS 1 answers AL = 0, and it has no 4Ch either
        int 21h
        cmp al, 2
        jb .dos1
        mov ax, 4CFFh
        int 21h
.dos1:  push es                         ; DOS 1 finds the ending program through CS: INT 20h
        xor ax, ax                      ; must run inside the PSP, whose first bytes it is
        push ax
        retf

OldCpuText db "Lunivar needs an 80386 or later processor.", 13, 10, 0

; INT 1Bh (Ctrl-Break) and INT 23h (Ctrl-C): only note the break; the console acts on it
; at its next key read or screen write, where the run can end cleanly.
global BreakHandler
BreakHandler:
        mov byte [cs:BreakPressed], 1
        iret

; INT 24h: a critical error (a failing disk under redirected output) must not let DOS abort the
; run, which would leave INT 1Bh pointing into freed memory. Fail hands the error back to the
; write, and the run ends through its own run-time error.
global CriticalErrorHandler
CriticalErrorHandler:
        mov al, 3
        iret

section .data
global BreakPressed, ProgramPsp
BreakPressed db 0
align 2
ProgramPsp   dw 0
