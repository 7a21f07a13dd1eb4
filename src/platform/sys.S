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
    .byte   0                   // a block device leaves the name's other 7 bytes unused:
request:    .word 0, 0          // the request's offset and segment, kept by the strategy entry
    .fill   2, 1, 0

strategy:
    mov     %bx, %cs:request
    mov     %es, %cs:request+2
    lret

// Up to the CPU check, 8086 code, on the caller's stack: 16 bytes of registers, a few more for
// a call. The rest runs on the driver's own stack behind the file, when DOS gave it that memory.
interrupt:
    pushf
    push    %ax
    push    %bx
    push    %cx
    push    %dx
    push    %si
    push    %ds
    push    %es
    cld
    push    %cs
    pop     %ds
    les     request, %bx
    movw    $STATUSUNKNOWN, %es:REQSTATUS(%bx)
    cmpb    $0, %es:REQCOMMAND(%bx)
    je      init
    jmp     done                // a short jump: JNE that far is a 386 instruction
init:
    // INIT. No units and the break address at the driver's own start: DOS keeps none of it.
    movw    $STATUSDONE, %es:REQSTATUS(%bx)
    // Before the break address goes there, +0Eh holds the end of the memory the driver may
    // use, from DOS 5 on; at or below its start it sets no limit. DOS 2 to 4 pass none and
    // load every driver low, with free memory above; MS-DOS 4 leaves there the previous
    // driver's break address, past this driver's start when DOS dropped that driver.
    xor     %ax, %ax
    mov     %al, %es:REQUNITS(%bx) // no units
    xchg    %ax, %es:REQEND(%bx) // the end's offset; the break's, 0
    mov     %cs, %si
    xchg    %si, %es:REQEND+2(%bx) // the end's segment; the break's, CS
    xchg    %ax, %dx
    mov     $0x30, %ah          // DOS's version in AL; BX and CX are lost
    int     $0x21
    cmp     $5, %al
    jb      room                // DOS 2 to 4
    mov     %dx, %ax
    mov     $4, %cl
    shr     %cl, %ax
    add     %si, %ax            // the end's paragraph, DX & 15 bytes into it
    jc      room                // past 1 MiB
    mov     %cs, %cx
    sub     %cx, %ax
    jb      room                // below the driver's start
    jnz     1f
    test    $15, %dl
    jz      room                // at its start
1:  cmp     $stackparas, %ax
    jb      explain             // the end comes before the stack's top
room:
    call    cpu386
    jc      explain

    // A 386: the compiled code changes the 32-bit registers, FS and GS, and wants the high
    // half of ESP zero. ESP's high half is the caller's still.
    mov     %ss, %cx
    mov     %sp, %dx
    push    %cs
    pop     %ss                 // no interrupt until SP is loaded too
    mov     $stacktop, %sp
    push    %cx                 // the caller's SS:SP
    push    %dx
    pushl   %esp
    pushal
    push    %fs
    push    %gs

    // What follows the driver's name on its CONFIG.SYS line, as DOS puts what follows a
    // .COM's name in its PSP. The name ends at a blank, a tab, a NUL or the switch character,
    // the line at a CR or an LF; a NUL after the name is a blank (MS-DOS 2 puts one after the
    // name), any other control character a word. A line that does not end within LINESIZE bytes is none a kernel hands over: a
    // switch goes at its end, so that the tool explains itself rather than act on a line it
    // has not read whole.
    push    %ds
    pop     %es
    push    %ds
    lds     request, %si
    lds     REQLINE(%si), %si
    mov     $tail, %di
    mov     $LINESIZE, %cx
1:  lodsb                       // the name, to a blank or a control character, as MS-DOS 2
    call    lineend             // reads it, or the switch character
    je      5f
    cmp     $' ', %al
    jbe     3f
    cmp     $'/', %al
    je      3f
    loop    1b
    jmp     4f
2:  lodsb                       // what follows it
    call    lineend
    je      5f
3:  test    %al, %al
    jnz     6f
    mov     $' ', %al
6:  stosb
    loop    2b
4:  mov     $'/', %al
    stosb
5:  mov     $0, %al
    stosb
    pop     %ds
    movzwl  %sp, %esp
    calll   sysinit
    clc                         // main returned: nothing was printed
    jmp     initdone

explain:                        // an 8086 or a 286, or no room for the stack
    mov     $explanation, %si
    call    print86
    jmp     endline

// quit: main printed the explanation. What sysinit's calls left on the stack is dropped.
    .globl  quitdone
quitdone:
    mov     $mainsp, %sp        // the pops go by SP; popl restores ESP whole
    stc
initdone:
    pop     %gs
    pop     %fs
    popal
    popl    %esp
    pop     %dx
    pop     %cx
    mov     %cx, %ss            // no interrupt until SP is loaded too
    mov     %dx, %sp
    jnc     done
endline:
    mov     $newline, %si
    call    print86

done:
    pop     %es
    pop     %ds
    pop     %si
    pop     %dx
    pop     %cx
    pop     %bx
    pop     %ax
    popf
    lret

// ZF set when AL ends the CONFIG.SYS line: a CR or an LF.
lineend:
    cmp     $'\r', %al
    je      1f
    cmp     $'\n', %al
1:  ret

    // The explanation ends without one; DOS's next driver starts its banner on a new line.
newline:    .asciz "\n"

    .section .noinit, "aw", @nobits // behind the file: nothing to clear, nothing to keep
    .globl  tail
tail:       .skip LINESIZE + 2

// SP at the call of sysinit: below the caller's SS:SP, ESP, PUSHAL's 32 bytes, FS and GS.
    .set    mainsp, stacktop - 4 - 4 - 32 - 4
