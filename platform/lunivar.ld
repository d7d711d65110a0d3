/* The flat load module of LUNIVAR.EXE: one tiny-model segment at PSP + 10h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(Start)

STACK_SIZE = 0x1000;  /* BIOS video services and other resident programs run on it too */

SECTIONS
{
    . = 0;
    /* The resident template must be the first byte of the segment: installation copies it
       from offset 0, and later runs compare memory with it there. */
    .image : { KEEP(*(.image)) }
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __load_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    . += STACK_SIZE;
    __stack_top = .;
    __memory_end = .;
    /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.got*) *(.rel*) *(.dynamic) }
}

ASSERT(ResidentImage == 0, "the resident template must start the segment")
ASSERT(__memory_end <= 0xFFF0, "code, data and stack must fit one segment")
