; The board's speed loops for make bench, one per build: nasm -f bin -DLOOP=name. Each runs
; just under the board's limit of a million instructions (the rewriting loop, slow in the engine
; itself, a tenth of that) and ends with INT 20h.
;   registers  INC, DEC and LOOPD: registers only
;   variable   the same with a word variable in the loop's own paragraph
;   rep        REP MOVSB, 15 times 65535 bytes, in a segment of its own
;   rewrite    each pass writes INC AX over the instruction it runs next
        cpu     386
        org     0x100
%ifidn LOOP, registers
        mov     ecx, 333330
.l:     inc     ax
        dec     bx
        a32 loop .l
%endif
%ifidn LOOP, variable
        mov     ecx, 333330
        jmp     .l
        align   16
.l:     inc     word [var]
        dec     bx
        a32 loop .l
        jmp     .end
var:    dw      0
.end:
%endif
%ifidn LOOP, rep
        cld
        mov     ax, 0x2000
        mov     ds, ax
        mov     es, ax
        mov     dx, 15
.o:     mov     cx, 0xffff
        xor     si, si
        xor     di, di
        rep     movsb
        dec     dx
        jnz     .o
%endif
%ifidn LOOP, rewrite
        mov     ecx, 24999
.l:     mov     byte [.next], 0x40
.next:  nop
        dec     bx
        a32 loop .l
%endif
        int     0x20
