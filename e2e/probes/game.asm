; GAME: what a game does with the keyboard and the screen. Its own INT 09h takes every byte and
; never chains (so neither the BIOS nor any resident program behind it sees a key), counts the
; make codes and ends the game at Q; the main loop waits for every vertical retrace, as a game
; waits for the next frame, with no way out of that wait. At the end: "game keys N, longest wait
; T ticks", T the longest time between two retraces in BIOS ticks.
        org 100h
        cpu 8086

Start:
        mov ax, 3509h
        int 21h
        mov [OldKeyboard], bx
        mov [OldKeyboard + 2], es
        mov dx, Keyboard
        mov ax, 2509h
        int 21h
        xor ax, ax
        mov es, ax                      ; the BIOS tick count at 0000:046Ch
        mov ax, [es:046Ch]
        mov [LastRetrace], ax
        mov dx, 3DAh
.frame:
        cmp byte [Quit], 0
        jnz .done
.leave: in al, dx                       ; out of the retrace that may be running
        test al, 08h
        jnz .leave
.enter: in al, dx                       ; the next one begins
        test al, 08h
        jz .enter
        mov ax, [es:046Ch]
        mov bx, ax
        sub bx, [LastRetrace]
        mov [LastRetrace], ax
        cmp bx, [Longest]
        jbe .frame
        mov [Longest], bx
        jmp .frame
.done:
        push ds
        lds dx, [OldKeyboard]
        mov ax, 2509h
        int 21h
        pop ds
        mov si, KeysText
        call PutStr
        mov ax, [Keys]
        call PutDec
        mov si, WaitText
        call PutStr
        mov ax, [Longest]
        call PutDec
        mov si, TicksText
        call PutStr
        call PutCrLf
        mov ax, 4C00h
        int 21h

Keyboard:
        push ax
        in al, 60h
        test al, 80h
        jnz .eoi                        ; a release or a prefix
        inc word [cs:Keys]
        cmp al, 10h                     ; Q
        jne .eoi
        mov byte [cs:Quit], 1
.eoi:   mov al, 20h
        out 20h, al
        pop ax
        iret

OldKeyboard dw 0, 0
LastRetrace dw 0
Longest     dw 0
Keys        dw 0
Quit        db 0
KeysText    db "game keys ", 0
WaitText    db ", longest wait ", 0
TicksText   db " ticks", 0

%include "probe.inc"
