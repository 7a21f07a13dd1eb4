/* A flat .COM: one segment, loaded at offset 100h behind the PSP. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

psp = 0;

SECTIONS
{
    . = 0x100;
    .text : { *(.text.startup) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __bss_start = .;
    .bss : { *(.bss .bss.*) *(COMMON) }
    __bss_end = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
