; GAME: what a game does with the keyboard and the screen. Its own INT 09h takes every byte and
; never chains (so neither the BIOS nor any resident program behind it sees a key), counts the
; make codes and ends the game at Q; the main loop waits for every vertical retrace, as a game
; waits for the next frame, with no way out of that wait. At the end: "game keys N, longest wait
; T ticks, dark frames D, L late", T the longest time between two retraces in BIOS ticks, D the
; frames that found the vertical sync moved out of the frame (CRTC 10h FFh), L those of them after
; more than two ticks at which a resident program could have seen the last make code: on a VGA
; whose retrace bit does not follow the CRTC (QEMU's) the loop runs on while the display is off,
; and L shows a key that did not wake it. Such a program sees this game's keys only in port 60h,
; at a tick with no byte waiting in the controller (port 64h bit 0 clear): a tick with the next
; byte still waiting for this game's INT 09h, as when an emulator that was held up catches up on
; its ticks and the release comes with them, shows it nothing. The game's own INT 1Ch, hooked in
; front of the resident ones, counts those ticks as they will find the controller.
        org 100h
        cpu 8086

Start:
        mov al, 09h
        mov dx, Keyboard
        mov di, OldKeyboard
        call HookVector
        mov al, 1Ch
        mov dx, Timer
        mov di, OldTimer
        call HookVector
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
        mov al, 10h
        mov dl, 0D4h
        cli                             ; a resident timer handler may move the index
        out dx, al
        inc dx
        in al, dx
        mov bx, [es:046Ch]              ; the tick of this read: a late tick must not age it
        sti
        mov dl, 0DAh
        cmp al, 0FFh
        jne .timing
        inc word [DarkFrames]
        cmp word [cs:SeenTicks], 2
        jbe .timing
        inc word [LateFrames]
.timing:
        mov ax, [es:046Ch]
        mov bx, ax
        sub bx, [LastRetrace]
        mov [LastRetrace], ax
        cmp bx, [Longest]
        jbe .frame
        mov [Longest], bx
        jmp .frame
.done:
        mov al, 1Ch
        mov si, OldTimer
        call UnhookVector
        mov al, 09h
        mov si, OldKeyboard
        call UnhookVector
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
        mov si, DarkText
        call PutStr
        mov ax, [DarkFrames]
        call PutDec
        mov si, LateText
        call PutStr
        mov ax, [LateFrames]
        call PutDec
        call PutCrLf
        mov ax, 4C00h
        int 21h

Keyboard:
        push ax
        in al, 60h
        test al, 80h
        jnz .eoi                        ; a release or a prefix
        inc word [cs:Keys]
        mov word [cs:SeenTicks], 0      ; counted afresh from the last key
        mov byte [cs:KeySeen], 1
        cmp al, 10h                     ; Q
        jne .eoi
        mov byte [cs:Quit], 1
.eoi:   mov al, 20h
        out 20h, al
        pop ax
        iret

; The ticks since the last make code at which port 60h could be read with nothing waiting.
Timer:
        cmp byte [cs:KeySeen], 0
        je .chain
        push ax
        in al, 64h
        test al, 1
        jnz .waiting
        cmp word [cs:SeenTicks], 0FFFFh
        je .waiting
        inc word [cs:SeenTicks]
.waiting:
        pop ax
.chain: jmp far [cs:OldTimer]

OldKeyboard dw 0, 0
OldTimer    dw 0, 0
LastRetrace dw 0
Longest     dw 0
Keys        dw 0
DarkFrames  dw 0
LateFrames  dw 0
SeenTicks   dw 0
KeySeen     db 0
Quit        db 0
KeysText    db "game keys ", 0
WaitText    db ", longest wait ", 0
TicksText   db " ticks", 0
DarkText    db ", dark frames ", 0
LateText    db ", late ", 0

%include "dos.inc"
