/* A flat .COM: one segment, loaded at offset 100h behind the PSP. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

psp = 0;

SECTIONS
{
    . = 0x100;
    .text : { *(.text.startup) *(.text .text.*) }
    /* Text only: nothing here wants the 4-byte alignment the compiler gives its arrays. */
    .rodata . : SUBALIGN(1) { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing clears memory: every variable has its value in the file or lives on the stack. */
    .bss : { *(.bss .bss.*) *(COMMON) }
    ASSERT(SIZEOF(.bss) == 0, "zero-filled variables: the start-up does not clear them")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
