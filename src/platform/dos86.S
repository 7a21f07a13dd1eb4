// 8086 code that both DOS forms share: the CPU check, which runs before any 386 instruction,
// and the printer, which serves old CPUs and the driver at INIT alike.

    .code16
    .text

// CF clear on a 386 or later, set on an 8086/8088 or a 286: FLAGS bits 12-15 always read back
// set on an 8086 and always clear on a 286 in real mode. FLAGS are put back as they were.
// Clobbers AX and BX.
    .globl  cpu386
cpu386:
    pushf
    pop     %bx                 // FLAGS as they came
    mov     %bx, %ax
    and     $0x0fff, %ax        // try to clear bits 12-15
    call    1f
    and     $0xf000, %ax
    cmp     $0xf000, %ax
    je      2f                  // 8086/8088
    mov     %bx, %ax
    or      $0xf000, %ax        // try to set them
    call    1f
    test    $0xf000, %ax
    jz      2f                  // 286
    clc
    ret
2:  stc
    ret
1:  push    %ax                 // AX into FLAGS and back, then FLAGS as they came
    popf
    pushf
    pop     %ax
    push    %bx
    popf
    ret

// Writes the NUL-terminated text at DS:SI to standard output, each line feed as CR LF, through
// int 21h function 02h, which DOS allows a driver at INIT too. Clobbers AX, DX and SI.
    .globl  print86
print86:
    mov     $0x02, %ah
    jmp     2f
1:  mov     %al, %dl
    cmp     $'\n', %al
    jne     3f
    mov     $'\r', %dl
    int     $0x21
    mov     $'\n', %dl
3:  int     $0x21
2:  lodsb
    test    %al, %al
    jnz     1b
    ret
