// 8086 code that both DOS forms share: the CPU check, which runs before any 386 instruction,
// and the printer, which serves old CPUs and the driver at INIT alike.

    .code16
    .text

// CF clear on a 386 or later, set on an 8086/8088 or a 286. FLAGS bits 12-15 read back set on
// an 8086 whatever is written there, clear on a 286 in real mode; a 386 takes 0 there and, from
// F000h, keeps bits 12-14. FLAGS are put back as they were. Clobbers AX and BX.
    .globl  cpu386
cpu386:
    pushf
    xor     %ax, %ax
    call    1f
    xchg    %ax, %bx            // what 0 reads back as
    mov     $0xf000, %ax
    call    1f
    popf
    not     %bx
    and     %bx, %ax            // bits that read back set from F000h only: 7000h on a 386
    cmp     $1, %ax
    ret
1:  push    %ax                 // AX into FLAGS and back
    popf
    pushf
    pop     %ax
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
