// .COM entry at 100h. Everything up to the CPU check is 8086 code: the board is a 386SLC, so an
// 8086/8088 or a 286 is not the board, and it gets the explanation from here, in 8086 code too.

    .code16
    .section .text.startup, "ax"
    .globl  _start
_start:
    cld                         // DOS promises nothing about DF; the printer needs it clear
    // ^C and Ctrl-Break are ignored, from before the first DOS call: with BREAK=ON DOS looks
    // for one at every call, and its own handler would end the run with errorlevel 0, which
    // reads as "updated". The vector is written here, not through DOS; DOS restores it from
    // the PSP at the end.
    xor     %ax, %ax
    mov     %ax, %es
    movw    $ignore, %es:0x23*4
    mov     %cs, %es:0x23*4+2
    push    %cs
    pop     %es
    call    cpu386
    jc      old
    // A 386: the compiled code addresses through 32-bit registers, and DOS leaves the high
    // half of ESP undefined.
    movzwl  %sp, %esp
    calll   dosmain             // does not return

old:
    mov     $explanation, %si
    call    print86
    mov     $0x4c01, %ax
    int     $0x21

ignore:                         // DOS goes on with the call it found the ^C at
    iret
