; MZ header in front of the flat load module: tiny model, no relocations, SS = CS.
; MODULE, ENTRY and MEMEND come from the linked module (see the Makefile).
bits 16

MzHeaderParagraphs equ 2
ModuleBytes      equ ModuleEnd - Module
FileBytes        equ MzHeaderParagraphs * 16 + ModuleBytes
ModuleParagraphs equ (ModuleBytes + 15) / 16
MemParagraphs    equ (MEMEND + 15) / 16
%if MEMEND < 16
  %error memory end missing
%endif

        db 'MZ'
        dw FileBytes % 512              ; bytes in the last page
        dw (FileBytes + 511) / 512      ; pages
        dw 0                            ; relocations
        dw MzHeaderParagraphs
        dw MemParagraphs - ModuleParagraphs   ; minimum extra paragraphs: bss and stack
        dw MemParagraphs - ModuleParagraphs   ; and no more: the rest stays free for DOS
        dw 0                            ; SS relative to the load segment
        dw MEMEND                       ; SP: top of the stack
        dw 0                            ; checksum
        dw ENTRY                        ; IP
        dw 0                            ; CS relative to the load segment
        dw 1Ch                          ; relocation table offset
        dw 0                            ; overlay
        times MzHeaderParagraphs * 16 - ($ - $$) db 0
Module:
        incbin MODULE
ModuleEnd:
