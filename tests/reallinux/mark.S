// mark C: writes the byte C (its argument's first) to port 660h, the marker the test finds in
// QEMU's port trace right before and after each run of the tool. A static i386 program, no C
// library.
    .text
    .globl  _start
_start:
    mov     $101, %eax          // ioperm(660h, 1, 1)
    mov     $0x660, %ebx
    mov     $1, %ecx
    mov     $1, %edx
    int     $0x80
    test    %eax, %eax
    jnz     1f
    mov     8(%esp), %esi       // argv[1]
    mov     (%esi), %al
    mov     $0x660, %dx
    out     %al, %dx
    xor     %ebx, %ebx
    jmp     2f
1:  mov     $1, %ebx
2:  mov     $1, %eax            // exit
    int     $0x80

    .section .note.GNU-stack, "", @progbits
