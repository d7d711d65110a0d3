; DARKT n: waits n BIOS timer ticks (decimal) and looks at CRTC 10h at each: "dark ticks D of n",
; D the ticks at which the vertical sync was moved out of the frame (10h FFh, the display off).
        org 100h
        cpu 8086

Start:
        mov si, 81h
        call SkipBlanks
        jz .usage
        call ParseDec
        jc .usage
        mov cx, ax
        xor bx, bx                      ; dark ticks
        push ds
        xor ax, ax
        mov ds, ax
        mov di, [046Ch]
.tick:  jcxz .done
.same:  sti
        hlt
        cmp di, [046Ch]
        je .same
        mov di, [046Ch]
        dec cx
        mov dx, 3D4h
        mov al, 10h
        cli                             ; a resident timer handler may move the index
        out dx, al
        inc dx
        in al, dx
        sti
        cmp al, 0FFh
        jne .tick
        inc bx
        jmp .tick
.done:  pop ds
        mov si, Dark
        call PutStr
        mov ax, bx
        call PutDec
        mov si, Of
        call PutStr
        mov si, 81h
        call SkipBlanks
        call ParseDec
        call PutDec
        call PutCrLf
        mov ax, 4C00h
        int 21h
.usage: mov si, Help
        jmp Usage

Dark    db "dark ticks ", 0
Of      db " of ", 0
Help    db "usage: DARKT ticks", 0

%include "dos.inc"
