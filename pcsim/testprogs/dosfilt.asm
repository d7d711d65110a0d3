; Test program: a resident DOS call filter, put in front of DOS by running it. It makes one
; chosen call fail (every time, or after letting a number of them pass, a number of times), can
; answer 52h with a chosen list-of-lists address, and logs the memory calls
; (48h, 49h, 58xxh) with the upper-memory link state at the moment of the call. A test writes
; its settings into its memory and reads the log there (the offsets are asserted below).
bits 16
cpu 8086

LogMax  equ 64
        org 100h
        jmp near install
failAx      dw 0FFFFh           ; 103h: AX of the call that fails; FFFFh none
failCode    dw 1                ; 105h: AX it returns, with carry set
listOn      dw 0                ; 107h: non-zero, 52h answers listEs:listBx
listBx      dw 0                ; 109h
listEs      dw 0                ; 10Bh
old         dd 0                ; 10Dh
logCount    dw 0                ; 111h
log         times LogMax * 8 db 0   ; 113h: AX, BX, ES, link (FFFFh if 5802h failed)
passFirst   dw 0                ; 313h: calls of failAx let through before the failures
failTimes   dw 0FFFFh           ; 315h: failures still to make; FFFFh for ever
%if failAx - $$ != 3 || logCount - $$ != 11h || log - $$ != 13h || passFirst - $$ != 213h
  %error settings moved
%endif

filter:
        cmp ah, 48h
        je .log
        cmp ah, 49h
        je .log
        cmp ah, 58h
        jne .decide
.log:
        push ax
        push bx
        push si
        mov si, [cs:logCount]
        cmp si, LogMax
        jae .full
        inc word [cs:logCount]
        shl si, 1
        shl si, 1
        shl si, 1
        mov [cs:log + si], ax
        mov [cs:log + si + 2], bx
        mov [cs:log + si + 4], es
        mov ax, 5802h
        pushf
        call far [cs:old]
        mov ah, 0
        jnc .store
        mov ax, 0FFFFh
.store:
        mov [cs:log + si + 6], ax
.full:
        pop si
        pop bx
        pop ax
.decide:
        cmp ax, [cs:failAx]
        jne .notChosen
        cmp word [cs:passFirst], 0
        je .failOrPass
        dec word [cs:passFirst]
        jmp short .chain
.failOrPass:
        cmp word [cs:failTimes], 0
        je .chain
        cmp word [cs:failTimes], 0FFFFh
        je .fail
        dec word [cs:failTimes]
        jmp short .fail
.notChosen:
        cmp ax, 5200h
        jne .chain
        cmp word [cs:listOn], 0
        je .chain
        mov bx, [cs:listBx]
        mov es, [cs:listEs]
        iret
.fail:
        mov ax, [cs:failCode]
        push bp
        mov bp, sp
        or byte [bp + 6], 1
        pop bp
        iret
.chain:
        jmp far [cs:old]
residentEnd:

install:
        mov al, 21h
        mov dx, filter
        mov di, old
        call HookVector
        mov dx, (residentEnd - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h

%include "dos.inc"
