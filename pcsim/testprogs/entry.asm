; format: exe
; Test program: an MZ executable with its own header and one relocation. It records the
; registers DOS hands over and ends with exit code 7; the tests read the record afterwards.
bits 16
cpu 8086

HeaderParagraphs equ 2
ImageStart       equ HeaderParagraphs * 16

        db 'MZ'
        dw FileSize % 512
        dw (FileSize + 511) / 512
        dw 1                        ; one relocation
        dw HeaderParagraphs
        dw 0100h                    ; minimum extra paragraphs
        dw 0200h                    ; maximum extra paragraphs
        dw 0010h                    ; SS relative to the load segment
        dw 0200h                    ; SP
        dw 0
        dw Entry - ImageStart - 10h ; IP, with CS one paragraph into the image
        dw 0001h                    ; CS relative to the load segment
        dw 1Ch                      ; relocation table
        dw 0
        dw Relocated - ImageStart, 0  ; the far pointer's segment word, in paragraph 0
        times ImageStart - ($ - $$) db 0

; Image paragraph 0 holds the word DOS relocates; paragraph 1, which CS starts at, the record.
        dw 0, 0
Relocated dw 0005h                  ; load segment:0004h, becomes load segment + 5
        times 16 - 6 db 0
SavedDs   dw 0                      ; load segment:0010h
SavedEs   dw 0                      ; 12h
SavedCs   dw 0                      ; 14h
SavedSs   dw 0                      ; 16h
SavedSp   dw 0                      ; 18h
SavedAx   dw 0                      ; 1Ah
SavedFl   dw 0                      ; 1Ch
        dw 0

%define At(label) (label - ImageStart - 10h)   ; offset from CS (load segment + 1)

Entry:
        mov [cs:At(SavedDs)], ds
        mov [cs:At(SavedEs)], es
        mov [cs:At(SavedCs)], cs
        mov [cs:At(SavedSs)], ss
        mov [cs:At(SavedSp)], sp
        mov [cs:At(SavedAx)], ax
        pushf
        pop word [cs:At(SavedFl)]
        mov ax, 4C07h
        int 21h

FileSize equ $ - $$
