/* A device driver: one segment from offset 0, the device header first. */
OUTPUT_FORMAT(binary)
ENTRY(header)

SECTIONS
{
    . = 0;
    .text : { *(.text.startup) *(.text .text.*) }
    /* Text only: nothing here wants the 4-byte alignment the compiler gives its arrays. */
    .rodata . : SUBALIGN(1) { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing clears memory: every variable has its value in the file or lives on the stack. */
    .bss : { *(.bss .bss.*) *(COMMON) }
    ASSERT(SIZEOF(.bss) == 0, "zero-filled variables: the start-up does not clear them")
    /* The copy of the CONFIG.SYS line and the driver's own stack lie in the memory right
       behind the file; the driver uses them only when DOS gave it memory up to stacktop. */
    .noinit (NOLOAD) : { *(.noinit) }
    /* The board measures what the code uses of its stack; the rest is room for the BIOS's
       interrupt handlers, which run on whatever stack they find. */
    stacktop = ALIGN(16) + 256;
    stackparas = stacktop >> 4;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
