; Programs that reach DOS through the interrupt vectors, as on the machine: nasm -DPROGRAM=name.
        cpu     386
        org     0x100

; INT 21h's vector kept at old, and hook put in its place.
%macro hook21 0
        mov     ax, 0x3521
        int     0x21
        mov     [old], bx
        mov     [old + 2], es
        mov     dx, hook
        mov     ax, 0x2521
        int     0x21
%endmacro

%ifidn PROGRAM, hook21
; A hook of INT 21h that turns AH=09h into an exit with errorlevel 42, and chains the rest.
        hook21
        mov     dx, text
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4c00
        int     0x21
hook:   cmp     ah, 0x09
        jne     .chain
        mov     ax, 0x4c2a
.chain: jmp     far [cs:old]
old:    dd      0
text:   db      "printed$"
%endif

%ifidn PROGRAM, chain21
; A hook that counts the calls and chains with PUSHF and a far CALL, as TSRs do: DOS prints,
; returns to the hook, which returns to the program. Exits with the count before the
; exit, 2: AH=09h and AH=02h.
        hook21
        mov     dx, text
        mov     ah, 0x09
        int     0x21
        mov     dl, '!'
        mov     ah, 0x02
        int     0x21
        mov     al, [cs:count]
        mov     ah, 0x4c
        int     0x21
hook:   inc     byte [cs:count]
        pushf
        call    far [cs:old]
        iret
old:    dd      0
count:  db      0
text:   db      "chained$"
%endif

%ifidn PROGRAM, hook20
; INT 20h through its vector: the program's handler exits with 20.
        mov     dx, handler
        mov     ax, 0x2520
        int     0x21
        int     0x20
        mov     ax, 0x4c01
        int     0x21
handler:
        mov     ax, 0x4c14
        int     0x21
%endif

%ifidn PROGRAM, hook23
; INT 23h and INT 24h called by the program reach its handlers: exits with 23h + 24h = 47h.
        mov     dx, h23
        mov     ax, 0x2523
        int     0x21
        mov     dx, h24
        mov     ax, 0x2524
        int     0x21
        mov     bl, 0
        int     0x23
        int     0x24
        mov     al, bl
        mov     ah, 0x4c
        int     0x21
h23:    add     bl, 0x23
        iret
h24:    add     bl, 0x24
        iret
%endif

%ifidn PROGRAM, dos23
; INT 23h to DOS's own handler: DOS ends the program, errorlevel 0.
        int     0x23
        mov     ax, 0x4c01
        int     0x21
%endif

%ifidn PROGRAM, garbage
; A vector set to A000:0000, where nothing answers: the CPU runs the FFh bytes it reads there.
        mov     ax, 0xa000
        mov     ds, ax
        xor     dx, dx
        mov     ax, 0x2560
        int     0x21
        int     0x60
        mov     ax, 0x4c01
        int     0x21
%endif

%ifidn PROGRAM, trap
; Three instructions single-stepped through a handler of INT 1 of its own, which keeps each
; return address and clears TF in the frame after the third: the errorlevel counts the
; addresses that are the next instruction's, 3 where each trap returns behind its instruction.
        xor     ax, ax
        mov     es, ax
        mov     word [es:4], handler
        mov     [es:6], cs
        pushf
        pop     ax
        or      ah, 1
        push    ax
        popf                            ; TF set: a trap after each instruction from the next
        mov     ax, 1
.s2:    mov     bx, 2
.s3:    nop
.s4:    mov     al, 0
        cmp     word [ips], .s2
        jne     .c3
        inc     al
.c3:    cmp     word [ips + 2], .s3
        jne     .c4
        inc     al
.c4:    cmp     word [ips + 4], .s4
        jne     .done
        inc     al
.done:  mov     ah, 0x4c
        int     0x21
handler:
        push    bp
        mov     bp, sp
        push    si
        mov     si, [cs:count]
        shl     si, 1
        push    ax
        mov     ax, [bp + 2]
        mov     [cs:ips + si], ax
        pop     ax
        inc     word [cs:count]
        cmp     word [cs:count], 3
        jb      .on
        and     word [bp + 6], 0xfeff
.on:    pop     si
        pop     bp
        iret
count:  dw      0
ips:    dw      0, 0, 0
%endif

%ifidn PROGRAM, delay
; A BIOS's delay on counter 2: mode 0 with a count of 1193 (1 ms), its gate opened through port
; 61h, and port 61h polled until bit 5, counter 2's output, goes high; the errorlevel is the
; polls over 8.
        mov     al, 0xb0                ; counter 2, both bytes, mode 0
        out     0x43, al
        mov     ax, 1193
        out     0x42, al
        mov     al, ah
        out     0x42, al
        in      al, 0x61
        or      al, 1                   ; gate 2 on, the speaker off
        and     al, 0xfd
        out     0x61, al
        xor     cx, cx
.poll:  inc     cx
        in      al, 0x61
        test    al, 0x20
        jz      .poll
        mov     ax, cx
        mov     cl, 3                   ; the 8086's shift by a count
        shr     ax, cl
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn PROGRAM, readback
; Counter 2 in mode 2 with a count of 1000, then the 8254's read-back of its status: output high,
; the count loaded, both bytes, mode 2, binary: B4h, the errorlevel.
        mov     al, 0xb4                ; counter 2, both bytes, mode 2
        out     0x43, al
        mov     ax, 1000
        out     0x42, al
        mov     al, ah
        out     0x42, al
        mov     al, 0xe8                ; read-back: status only, counter 2
        out     0x43, al
        in      al, 0x42
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn PROGRAM, pic
; The interrupt controller, through a handler of INT 08h of its own that sends no EOI: masked,
; IRQ0 never comes; unmasked, it comes once and stays in service (the ISR, read through OCW3,
; shows it); after an EOI it comes again. The errorlevel's bits: 1, none while masked; 2, one
; after; 4, IRQ0 in service; 8, more after the EOI: 15.
        mov     dx, handler
        mov     ax, 0x2508
        int     0x21
        xor     bl, bl
        in      al, 0x21
        or      al, 1                   ; IRQ0 masked
        out     0x21, al
        sti
        call    .wait
        cmp     word [cs:count], 0
        jne     .second
        or      bl, 1
.second:
        in      al, 0x21
        and     al, 0xfe                ; IRQ0 unmasked
        out     0x21, al
        call    .wait
        cmp     word [cs:count], 1
        jne     .third
        or      bl, 2
.third: mov     al, 0x0b                ; OCW3: read the ISR
        out     0x20, al
        in      al, 0x20
        test    al, 1
        jz      .fourth
        or      bl, 4
.fourth:
        mov     al, 0x20                ; EOI
        out     0x20, al
        call    .wait
        cmp     word [cs:count], 1
        jbe     .done
        or      bl, 8
.done:  mov     al, bl
        mov     ah, 0x4c
        int     0x21
.wait:  mov     cx, 1000                ; some 2,000 instructions, ticks every 256
.spin:  loop    .spin
        ret
handler:
        inc     word [cs:count]
        cmp     word [cs:count], 1
        je      .first
        push    ax                      ; after the first, each its EOI
        mov     al, 0x20
        out     0x20, al
        pop     ax
.first: iret
count:  dw      0
%endif

%ifidn PROGRAM, quietticks
; A loop of registers alone, 600 times round, with the timer's ticks counted by an INT 08h of
; the program's own: once it runs without the code hook, a tick still comes before the
; instruction the count reaches it at, inside the loop's block as anywhere. The errorlevel is
; the ticks and DL.
        mov     dx, handler
        mov     ax, 0x2508
        int     0x21
        sti
        xor     ax, ax
        xor     dx, dx
        mov     cx, 600
.l:     inc     ax
        add     dx, ax
        xor     dx, 0x5a5a
        loop    .l
        mov     al, [cs:ticks]
        add     al, dl
        mov     ah, 0x4c
        int     0x21
handler:
        inc     byte [cs:ticks]
        push    ax
        mov     al, 0x20                ; EOI
        out     0x20, al
        pop     ax
        iret
ticks:  db      0
%endif

%ifidn PROGRAM, quietrewrite
; A loop of registers alone run 300 times, so that it runs without the code hook; then its
; INC BX and DEC BX (43h 4Bh) become ADD BX,CX (01h CBh), one instruction for two, and it runs
; 300 times again: the count and BX follow the new bytes. BX is 45,150 (B05Eh); the errorlevel
; BL XOR BH, EEh.
        xor     ax, ax
        xor     bx, bx
        mov     cx, 300
        call    .run
        mov     word [.patch], 0xcb01
        mov     cx, 300
        call    .run
        mov     al, bl
        xor     al, bh
        mov     ah, 0x4c
        int     0x21
.run:   inc     ax
.patch: inc     bx
        dec     bx
        loop    .run
        ret
%endif

%ifidn PROGRAM, quietloopne
; DEC DI then a LOOPNE that ends the loop at once (CX 1), 300 times round, after a POPF of
; FLAGS 0002h: FLAGS behind it are DEC's, SF and PF set and ZF clear (91BFh less one), every
; time. The errorlevel is the last FLAGS' SF, ZF and PF: 84h.
        mov     si, 300
        mov     bx, 0x0002
.o:     push    bx
        popf
        mov     cx, 1
        mov     di, 0x91bf
.l:     dec     di
        loopne  .l
        pushf
        pop     ax
        dec     si
        jnz     .o
        and     al, 0xc4
        mov     ah, 0x4c
        int     0x21
%endif
