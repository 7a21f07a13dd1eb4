// .COM entry at 100h. Everything up to the CPU check is 8086 code: the board is a 386SLC, so an
// 8086/8088 or a 286 is not the board, and it gets the explanation from here, in 8086 code too.

    .code16
    .section .text.startup, "ax"
    .globl _start
_start:
    pushf
    pop     %bx                 // FLAGS as DOS left them
    mov     %bx, %ax
    and     $0x0fff, %ax        // try to clear bits 12-15
    push    %ax
    popf
    pushf
    pop     %ax
    push    %bx
    popf
    and     $0xf000, %ax
    cmp     $0xf000, %ax
    je      old                 // 8086/8088: they always read back set
    mov     %bx, %ax
    or      $0xf000, %ax        // try to set them
    push    %ax
    popf
    pushf
    pop     %ax
    push    %bx
    popf
    test    $0xf000, %ax
    jz      old                 // 286 in real mode: they always read back clear

    // A 386: the compiled code addresses through 32-bit registers, and DOS leaves the high
    // half of ESP undefined. It also wants DF clear, as DOS leaves it.
    movzwl  %sp, %esp
    cld
    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    xor     %al, %al
    rep stosb
    calll   dosmain             // does not return

old:
    // Write the explanation to handle 1, each line feed as CR LF, then exit with 1.
    mov     $explanation, %si
    mov     $1, %bx
1:  mov     %si, %dx            // start of the current line
2:  lodsb
    cmp     $'\n', %al
    je      3f
    test    %al, %al
    jnz     2b
3:  mov     %si, %cx
    dec     %cx
    sub     %dx, %cx
    mov     $0x40, %ah
    jcxz    4f                  // a zero-length write would truncate a redirected file
    int     $0x21
4:  cmpb    $0, -1(%si)
    je      5f
    mov     $crlf, %dx
    mov     $2, %cx
    mov     $0x40, %ah
    int     $0x21
    jmp     1b
5:  mov     $0x4c01, %ax
    int     $0x21

crlf:
    .ascii  "\r\n"
