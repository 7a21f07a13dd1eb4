; Programs that rewrite code the CPU has already translated, through each of the board's own
; writers: nasm -DPROGRAM=name. Each exits with MOV AH,4Ch (AL its errorlevel), or stops where
; the CPU would.
        cpu     386
        org     0x100

%ifidn PROGRAM, dosvector
; INT 21h AH=25h sets vector 80h, whose four bytes at 0000:0200 were code: RETF, then INT 21h.
        xor     ax, ax
        mov     es, ax
        mov     byte [es:0x200], 0xcb   ; RETF
        call    0x0000:0x0200
        mov     ax, 0xcb90              ; CD 21 90 CB: INT 21h; NOP; RETF
        mov     ds, ax
        mov     dx, 0x21cd
        mov     ax, 0x2580
        int     0x21
        mov     ax, 0x4c07
        call    0x0000:0x0200           ; exits with 7
        mov     ax, 0x4c05
        int     0x21
%endif

%ifidn PROGRAM, dosvectorhlt
; The same, the vector's first byte a HLT, with IF clear: the CPU stops there.
        cli
        xor     ax, ax
        mov     es, ax
        mov     byte [es:0x200], 0xcb
        call    0x0000:0x0200
        mov     ax, 0xcb90
        mov     ds, ax
        mov     dx, 0x90f4              ; F4 90 90 CB: HLT
        mov     ax, 0x2580
        int     0x21
        call    0x0000:0x0200
        mov     ax, 0x4c05
        int     0x21
%endif

%ifidn PROGRAM, ctrlcframe
; DOS's INT 23h frame for a ^C at the second call lands on MOV AL,00h, run before: the IP it
; pushes, 3D01h, makes it MOV AL,01h, and CS and FLAGS (0646h) the same CMP, INC SI and PUSH ES.
        mov     dx, handler
        mov     ax, 0x2523
        int     0x21
        call    setal
        std
        sub     bx, bx                  ; ZF PF, with DF and IF: FLAGS 0646h
        mov     dl, 'A'
        mov     ah, 0x02
        mov     sp, setal + 7
        jmp     near call2
handler:
        mov     sp, 0xfff0
        call    setal
        mov     ah, 0x4c                ; exits with 1
        int     0x21
setal:  mov     al, 0x00
        cmp     ax, 0x1000
        inc     si
        push    es
        pop     es
        ret
        times 0x3d01 - 0x100 - ($ - $$) nop
call2:  int     0x21                    ; at 3D01h
        mov     ax, 0x4c00
        int     0x21
%endif

%ifidn PROGRAM, mirror
; E000:2000 runs the ROM's RETF through the mirror; once bit 6 of register 11h is set, nothing
; answers there and the CPU reads FF FF, #UD.
        call    0xe000:0x2000
        mov     al, 0x11
        out     0x22, al
        in      al, 0x24
        or      al, 0x40
        mov     ah, al
        mov     al, 0x11
        out     0x22, al
        mov     al, ah
        out     0x24, al
        call    0xe000:0x2000
        mov     ax, 0x4c00
        int     0x21
%endif

%ifidn PROGRAM, wrap8086
; The 8086 wraps MOV [FFFFh],AX within DS=0012h: AH lands at 00120h, over the MOV AL,05h run
; before, which becomes a RETF: AL stays 09h.
        xor     ax, ax
        mov     es, ax
        mov     word [es:0x120], 0x05b0 ; MOV AL,05h; RETF
        mov     byte [es:0x122], 0xcb
        call    0x0000:0x0120
        mov     bx, 0x0012
        mov     ds, bx
        mov     ax, 0xcb09
        mov     [0xffff], ax
        call    0x0000:0x0120
        mov     ah, 0x4c                ; exits with 9
        int     0x21
%endif

%ifidn PROGRAM, romstore
; ROM code at F000:0100 writes a NOP over its own next instruction, a RETF: the write goes
; nowhere and the RETF runs. 5 instructions, 1 write to ROM.
        call    0xf000:0x0100
        mov     ax, 0x4c03
        int     0x21
%endif

%ifidn PROGRAM, farcallrerun
; The far CALL's pushes land on MOV SP,go in the block being run: CS is 0FF0h after it.
        mov     sp, go
go:     call    0x0ff0:target + 0x100
target: mov     ax, cs
        mov     ah, 0x4c                ; exits with F0h
        int     0x21
%endif

%ifidn PROGRAM, tickframe
; With a tick at every instruction, the ticks' frames land on a RETF run before; the one before
; it runs again pushes FLAGS there: C3h, SF ZF CF, a near RET back behind the far CALL.
        call    0x1000:retf1
        mov     ah, 0xc1                ; SF ZF CF
        sahf
        mov     sp, retf1 + 6
        call    0x1000:retf1
        mov     ax, 0x4c2a              ; exits with 42
        int     0x21
        times 0x200 - 0x100 - ($ - $$) nop
retf1:  retf
%endif

%ifidn PROGRAM, pushf8086
; PUSHF writes FLAGS over its next two bytes: 92h, XCHG AX,DX, from ADD's OF SF AF, and the
; high byte, on an 8086 FCh with OF and DF set and IF clear, a CLD, where the 386's 0Ch is
; OR AL,imm8. DF is then the errorlevel: 0.
        cli
        std
        mov     al, 0x7f
        add     al, 1                   ; OF SF AF
        mov     sp, next + 2
        pushf
next:   nop
        nop
        pushf
        pop     ax
        mov     al, ah
        and     al, 0x04                ; DF
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn PROGRAM, pushsp8086
; PUSH SP writes over its next instruction, at 0640h: the 8086's SP less 2 makes INC AX,
; the 386's SP INC DX. Exits with 6.
        jmp     near start
        times 0x639 - 0x100 - ($ - $$) nop
start:  mov     ax, 0x0005              ; at 0639h
        mov     sp, next + 2
        push    sp                      ; at 063Fh
next:   nop                             ; at 0640h: INC AX, then PUSH ES
        nop
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn PROGRAM, enterframe
; ENTER 0,2 copies the word at BP-2 over its next instruction: INC AX twice; BP's push
; behind it is two NOPs. Exits with 7.
        mov     word [0x9090 - 2], 0x4040
        mov     bp, 0x9090
        mov     ax, 0x0005
        mov     sp, next + 4
        enter   0, 2
next:   nop                             ; the copy
        nop
        nop                             ; BP
        nop
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn PROGRAM, sgdt286
; SGDT over itself: its sixth byte, FFh on a 286, lands on the next instruction, which becomes
; JMP AX (FF E0) where the 386's 00h makes ADD AL,AH.
        mov     ax, done
here:   sgdt    [here]
        add     al, ah                  ; 00 E0
        mov     ax, 0x4c01
        int     0x21
done:   mov     ax, 0x4c02
        int     0x21
%endif
