; Test program: makes the interrupt calls, far calls and port accesses listed in its table
; and stores the registers each one returns. The tests write the table into a copy of this
; file (see testprogs.cpp for the layout) and read the results from memory after the run.
bits 16
cpu 8086
org 100h

TableAddress   equ 300h             ; 32 entries of 16 bytes
ResultsAddress equ 500h             ; 32 results of 16 bytes
DataAddress    equ 700h             ; free for strings and buffers

Start:
        mov word [EntryPtr], TableAddress
        mov word [ResultPtr], ResultsAddress
        mov ax, 4300h               ; the XMS entry, for entries that call the driver
        int 2Fh
        cmp al, 80h
        jne Next
        mov ax, 4310h
        int 2Fh
        mov [XmsEntry], bx
        mov [XmsEntry + 2], es
Next:
        push cs
        pop ds
        mov si, [EntryPtr]
        mov al, [si]
        test al, al
        jz Done
        mov [CallKind], al
        mov bx, [si + 14]           ; ES: given, or the AX of the previous call, or CS
        test byte [si + 1], 1
        jz .esGiven
        mov bx, [LastAx]
.esGiven:
        test bx, bx
        jnz .setEs
        mov bx, cs
.setEs:
        mov es, bx
        mov bx, cs                  ; DS: CS, or the AX of the previous call
        test byte [si + 1], 8
        jz .setDs
        mov bx, [LastAx]
.setDs:
        mov [CallDs], bx
        mov ax, [si + 2]
        mov bx, [si + 4]
        mov cx, [si + 6]
        mov dx, [si + 8]
        mov di, [si + 12]
        mov si, [si + 10]
        mov ds, [cs:CallDs]
        cmp byte [cs:CallKind], 10h
        je .i10
        cmp byte [cs:CallKind], 11h
        je .i11
        cmp byte [cs:CallKind], 12h
        je .i12
        cmp byte [cs:CallKind], 15h
        je .i15
        cmp byte [cs:CallKind], 16h
        je .i16
        cmp byte [cs:CallKind], 1Ah
        je .i1a
        cmp byte [cs:CallKind], 20h
        je .i20
        cmp byte [cs:CallKind], 21h
        je .i21
        cmp byte [cs:CallKind], 27h
        je .i27
        cmp byte [cs:CallKind], 2Fh
        je .i2f
        cmp byte [cs:CallKind], 0FFh
        je .xms
        cmp byte [cs:CallKind], 0FEh
        je .outb
        cmp byte [cs:CallKind], 0FDh
        je .inb
        cmp byte [cs:CallKind], 0FCh
        je .outw
        cmp byte [cs:CallKind], 0FBh
        je .inw
        jmp After
.i10:   int 10h
        jmp After
.i11:   int 11h
        jmp After
.i12:   int 12h
        jmp After
.i15:   int 15h
        jmp After
.i16:   int 16h
        jmp After
.i1a:   int 1Ah
        jmp After
.i20:   int 20h
        jmp After
.i21:   int 21h
        jmp After
.i27:   int 27h
        jmp After
.i2f:   int 2Fh
        jmp After
.xms:   call far [cs:XmsEntry]
        jmp After
.outb:  out dx, al
        jmp After
.inb:   in al, dx
        jmp After
.outw:  out dx, ax
        jmp After
.inw:   in ax, dx
After:
        pushf
        push es
        push di
        push si
        push dx
        push cx
        push bx
        push ax
        push cs
        pop ds
        mov di, [ResultPtr]
        mov cx, 8
.store: pop ax
        mov [di], ax
        add di, 2
        loop .store
        mov [ResultPtr], di
        mov ax, [di - 16]
        mov [LastAx], ax
        add word [EntryPtr], 16
        jmp Next
Done:
        mov al, [TableAddress - 1]  ; exit code: the byte in front of the table
        mov ah, 4Ch
        int 21h

EntryPtr    dw 0
ResultPtr   dw 0
LastAx      dw 0
CallDs      dw 0
CallKind    db 0
            align 2
XmsEntry    dd 0

%if ($ - $$) > TableAddress - 100h - 1
  %error harness code runs into the table
%endif
        times TableAddress - 100h - ($ - $$) db 0
        times DataAddress - TableAddress + 200h db 0
