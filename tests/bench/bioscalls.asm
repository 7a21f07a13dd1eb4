; make bench's cost of a BIOS call on a booted board: a boot sector that calls INT 1Ah AH=00h
; (read the tick count) CALLS times (nasm -DCALLS=n), then reads a key, which ends the run with
; no input.
        bits    16
        org     0x7c00
        mov     esi, CALLS              ; not ECX: the call returns the count in CX:DX
.l:     mov     ah, 0
        int     0x1a
        dec     esi
        jnz     .l
.key:   mov     ah, 0
        int     0x16
        jmp     .key
        times   510 - ($ - $$) db 0
        dw      0xaa55
