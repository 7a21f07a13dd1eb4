// The Linux form's entry: the kernel leaves argc, then argv, on the stack.
    .text
    .globl  _start
_start:
    xor     %ebp, %ebp
    mov     (%esp), %eax        // argc
    lea     4(%esp), %edx       // argv
    and     $-16, %esp
    sub     $8, %esp
    push    %edx
    push    %eax
    call    linuxmain           // does not return
    hlt

    .section .note.GNU-stack, "", @progbits
