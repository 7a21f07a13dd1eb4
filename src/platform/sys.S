// UNMIRROR.SYS: a device driver that does its work at INIT and keeps nothing. DOS loads it at
// CS:0000 and calls the strategy entry with ES:BX at the request, then the interrupt entry.
// Both are far calls that must give back every register as it was.

#include "sys.h"

    .code16
    .section .text.startup, "ax"
    .globl  header
header:
    .word   0xffff, 0xffff      // next driver: none
    .word   0x0000              // attributes: a block device
    .word   strategy
    .word   interrupt
    .byte   0                   // units
    .fill   7, 1, 0

strategy:
    mov     %bx, %cs:request
    mov     %es, %cs:request+2
    lret

// Up to the CPU check, 8086 code. Of the caller's stack it uses two words: its FLAGS, kept
// until the end, and one for a moment to load SS. The 8086 path changes only the registers
// saved first; on a 386, PUSHAL saves the rest.
interrupt:
    pushf
    cli
    mov     %sp, %cs:callersp
    mov     %ss, %cs:callerss
    push    %cs
    pop     %ss
    mov     $stacktop, %sp
    push    %ax
    push    %bx
    push    %dx
    push    %si
    push    %ds
    push    %es
    push    %cs
    pop     %ds
    les     callersp, %bx
    push    %es:(%bx)           // the caller's FLAGS again: IF as it was
    popf
    cld

    les     request, %bx
    movw    $0x8103, %es:3(%bx) // done, error: unknown command
    cmpb    $0, %es:2(%bx)
    jne     done
    // INIT. No units and the break address at the driver's own start: DOS keeps none of it.
    movw    $0x0100, %es:3(%bx) // done, no error
    movb    $0, %es:0x0d(%bx)
    movw    $0, %es:0x0e(%bx)
    mov     %cs, %es:0x10(%bx)
    push    %ds
    pop     %es
    call    cpu386
    jc      old

    // A 386: the compiled code changes the 32-bit registers, FS and GS, and wants the high
    // half of ESP zero. ESP's high half is the caller's still.
    pushl   %esp
    pushal
    push    %fs
    push    %gs

    // What follows the driver's name on its CONFIG.SYS line, as DOS puts what follows a
    // .COM's name in its PSP. The name ends at a blank, a tab or the switch character, the
    // line at a CR, an LF or a NUL. A line that does not end within LINESIZE bytes is none a
    // kernel hands over: a switch goes at its end, so that the tool explains itself rather
    // than act on a line it has not read whole.
    push    %ds
    lds     request, %si
    lds     0x12(%si), %si
    mov     $tail, %di
    mov     $LINESIZE, %cx
1:  lodsb                       // the name
    cmp     $' ', %al
    je      3f
    cmp     $'\t', %al
    je      3f
    cmp     $'/', %al
    je      3f
    call    lineend
    je      5f
    loop    1b
    jmp     4f
2:  lodsb                       // what follows it
    call    lineend
    je      5f
3:  stosb
    loop    2b
4:  mov     $'/', %al
    stosb
5:  movb    $0, %es:(%di)
    pop     %ds
    movzwl  %sp, %esp
    mov     %sp, mainsp
    calll   sysinit
    .globl  initdone
initdone:                       // sysinit's end, and quit's
    pop     %gs
    pop     %fs
    popal
    popl    %esp
    jmp     done

old:
    mov     $explanation, %si
    call    print86

done:
    pop     %es
    pop     %ds
    pop     %si
    pop     %dx
    pop     %bx
    pop     %ax
    mov     %cs:callerss, %ss   // no interrupt until SP is loaded too
    mov     %cs:callersp, %sp
    popf
    lret

// ZF set when AL ends the CONFIG.SYS line: a CR, an LF or a NUL.
lineend:
    cmp     $'\r', %al
    je      1f
    cmp     $'\n', %al
    je      1f
    test    %al, %al
1:  ret

    .section .noinit, "aw", @nobits // behind the file: nothing to clear, nothing to keep
    .globl  tail
tail:       .skip LINESIZE + 2

    .data
request:    .word 0, 0          // offset, segment
callersp:   .word 0
callerss:   .word 0
    .globl  mainsp
mainsp:     .word 0
