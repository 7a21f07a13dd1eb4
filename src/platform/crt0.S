// .COM entry at 100h. Everything up to the CPU check is 8086 code: the board is a 386SLC, so an
// 8086/8088 or a 286 is not the board, and it gets the explanation from here, in 8086 code too.

    .code16
    .section .text.startup, "ax"
    .globl  _start
_start:
    cld                         // DOS promises nothing about DF; the printer needs it clear
    // A ^C or Ctrl-Break while DOS prints the explanation must not end the run with DOS's
    // errorlevel 0, which reads as "updated". DOS restores INT 23h from the PSP at the end.
    mov     $0x2523, %ax
    mov     $ctrlc, %dx
    int     $0x21
    call    cpu386
    jc      old
    // A 386: the compiled code addresses through 32-bit registers, and DOS leaves the high
    // half of ESP undefined.
    movzwl  %sp, %esp
    calll   dosmain             // does not return

old:
    mov     $explanation, %si
    call    print86
ctrlc:
    mov     $0x4c01, %ax
    int     $0x21
