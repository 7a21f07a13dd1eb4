; The real-DOS tests' helpers, one per build: nasm -f bin -DHELPER=name.
;   mark   MARK.COM C: writes the byte C (its argument's first) to the marker port
;   marksys MARK.SYS C: the same at INIT, as a driver that keeps nothing
;   linesys LINE.SYS: at INIT, copies its CONFIG.SYS line as the kernel hands it (to the LF
;          and one byte more, or 128 bytes) to the text port, between markers FEh and FFh,
;          then, between FCh and FDh, in hex: its CS, what +0Eh held, and AX and BX of
;          int 21h AH=30h
;   dropsys DROP.SYS: a block driver with no units and its break 400h past its start, which
;          DOS drops, the next driver loading at the same segment
;   ctrlc  CTRLC.SYS: hooks int 21h; armed by ARM.COM, it puts a ^C in the BIOS keyboard
;          buffer before the N-th int 21h call of the next UNMIRROR.COM DOS runs, and when
;          that program has ended writes to the text port {T} (DOS took the ^C), {W} (it was
;          still waiting) or {N} (the program made fewer calls); then it empties the buffer
;   arm    ARM.COM C: arms CTRLC.SYS for the next program: C is 1-9 for that call, or X for
;          the exit call (AH=4Ch)
;   hook10 HOOK10.SYS: copies what the BIOS prints through int 10h AH=0Eh to the text port
;   chain  CHAIN.COM: prints the device chain, one header a line (attribute, strategy,
;          interrupt, name), from int 21h AH=52h (DOS 2's list or DOS 3.1's)
;   quit   QUIT.COM: ends the emulator through isa-debug-exit
;   code   CODE.COM N: ends with errorlevel N (decimal), to check the batch lines that read it
; Markers also go to the text port, so that what a driver prints can be told from the rest.
%include "request.inc"
        cpu     8086
markport equ    0x0660
textport equ    0x00e9
exitport equ    0x00f4
armvector equ   0x66                    ; CTRLC.SYS's want, for ARM.COM

; A driver's header (attribute, then 8 bytes: a name, or the unit count and 7 zeros) and its
; strategy entry, which keeps the request.
%macro  driver 2
        org     0
        dw      0xffff, 0xffff, %1, strategy, interrupt
        db      %2
strategy:
        mov     [cs:request], bx
        mov     [cs:request+2], es
        retf
request: dd     0
%endmacro

; An interrupt entry's start: registers saved, ES:BX at the request, done; for a command but
; INIT, on to .done.
%macro  initbegin 0
interrupt:
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    ds
        push    es
        les     bx, [cs:request]
        mov     word [es:bx+REQSTATUS], STATUSDONE
        cmp     byte [es:bx+REQCOMMAND], 0
        jne     .done
%endmacro

; For a driver that keeps nothing: INIT with no units and the break at its start, DS:SI at its
; line.
%macro  initnothing 0
        initbegin
        keepnothing
%endmacro

%macro  keepnothing 0
        mov     byte [es:bx+REQUNITS], 0
        lds     si, [es:bx+REQLINE]
        mov     word [es:bx+REQBREAK], 0
        mov     [es:bx+REQBREAK+2], cs
%endmacro

; INIT for a driver that stays: the break address at resident, the code behind it dropped;
; interrupt %1 pointed at %2, its old vector kept at %3; DS at 0 and IF clear for the rest.
%macro  inithook 3
resident:
        initbegin
        mov     word [es:bx+REQBREAK], resident
        mov     [es:bx+REQBREAK+2], cs
        xor     ax, ax
        mov     ds, ax
        cli
        mov     ax, [%1*4]
        mov     [cs:%3], ax
        mov     ax, [%1*4+2]
        mov     [cs:%3+2], ax
        mov     word [%1*4], %2
        mov     [%1*4+2], cs
%endmacro

; AX's top hex digit, in ASCII, into AL, with AX rotated on to the next kept on the stack.
%macro  nextdigit 0
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 15
        add     al, '0'
        cmp     al, '9'
        jbe     %%done
        add     al, 'A' - '0' - 10
%%done:
%endmacro

%macro  initdone 0
.done:  pop     es
        pop     ds
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        retf
%endmacro

%ifidn HELPER, mark
        org     0x100
        mov     al, [0x82]              ; the tail: a blank, then the marker
        call    marker
        int     0x20
marker: mov     dx, markport
        out     dx, al
        mov     dx, textport
        out     dx, al
        ret
%endif

%ifidn HELPER, quit
        org     0x100
        mov     dx, exitport
        xor     al, al
        out     dx, al
        int     0x20
%endif

%ifidn HELPER, code
        org     0x100
        mov     si, 0x82                ; the tail: a blank, then the digits
        xor     bx, bx
.digit: lodsb
        sub     al, '0'
        cmp     al, 9
        ja      .done
        mov     ah, 0
        xchg    ax, bx                  ; BX the digit, AX what came before
        mov     cl, 10
        mul     cl
        add     bx, ax
        jmp     .digit
.done:  mov     al, bl
        mov     ah, 0x4c
        int     0x21
%endif

%ifidn HELPER, marksys
        driver  0x0000, {0, 0, 0, 0, 0, 0, 0, 0}
        initnothing
.name:  lodsb                           ; past the name to the blank
        cmp     al, ' '
        ja      .name
        lodsb                           ; the marker
        mov     dx, markport
        out     dx, al
        mov     dx, textport
        out     dx, al
        initdone
%endif

%ifidn HELPER, linesys
        driver  0x0000, {0, 0, 0, 0, 0, 0, 0, 0}
endoff: dw      0                       ; what +0Eh held
endseg: dw      0
        initbegin
        mov     ax, [es:bx+REQBREAK]
        mov     [cs:endoff], ax
        mov     ax, [es:bx+REQBREAK+2]
        mov     [cs:endseg], ax
        keepnothing
        mov     dx, textport
        mov     al, 0xfe
        out     dx, al
        mov     cx, 128
.copy:  lodsb
        out     dx, al
        cmp     al, 10
        loopne  .copy
        lodsb
        out     dx, al
        mov     al, 0xff
        out     dx, al
        mov     al, 0xfc
        out     dx, al
        mov     ax, cs
        call    hexword
        mov     al, ' '
        out     dx, al
        mov     ax, [cs:endseg]
        call    hexword
        mov     al, ':'
        out     dx, al
        mov     ax, [cs:endoff]
        call    hexword
        mov     ah, 0x30
        int     0x21
        mov     dx, textport
        push    bx
        call    hexblank
        pop     ax
        call    hexblank
        mov     al, 0xfd
        out     dx, al
        initdone
hexblank:                               ; a blank, then AX in hex, to port DX
        push    ax
        mov     al, ' '
        out     dx, al
        pop     ax
hexword:                                ; AX in hex to port DX
        mov     cx, 4
.digit: nextdigit
        out     dx, al
        pop     ax
        loop    .digit
        ret
%endif

%ifidn HELPER, dropsys
        driver  0x0000, {0, 0, 0, 0, 0, 0, 0, 0}
        initbegin
        mov     byte [es:bx+REQUNITS], 0
        mov     word [es:bx+REQBREAK], 0x0400
        mov     [es:bx+REQBREAK+2], cs
        initdone
%endif

%ifidn HELPER, arm
        org     0x100
        xor     ax, ax
        mov     es, ax
        les     bx, [es:armvector*4]    ; CTRLC.SYS's want
        mov     al, [0x82]
        mov     [es:bx], al
        int     0x20
%endif

%ifidn HELPER, ctrlc
        driver  0x8000, 'CTRLC$  '
want:   db      0                       ; from ARM.COM: '1'-'9', 'X', or 0
phase:  db      0                       ; 0 armed, 2 EXEC seen, 3 the program runs
count:  db      0
put:    db      0                       ; the ^C is in the buffer
tool:   dw      0                       ; the program's CS: its PSP, for a .COM
toolname: db    'UNMIRROR.COM'          ; after A:\ or A: (COMMAND 2.02's form)
toolnameend:
old21:  dd      0
int21:  cmp     byte [cs:want], 0
        jne     .watch
.old:   jmp     far [cs:old21]
.watch: push    bp
        mov     bp, sp
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        mov     bx, cs
        mov     ds, bx
        mov     bx, [bp+4]              ; the caller's CS
        cmp     byte [phase], 2
        jb      .armed
        ja      .run
        mov     [tool], bx              ; the first call after the EXEC is the program's
        mov     byte [phase], 3
.run:   cmp     bx, [tool]
        jne     .ended
        inc     byte [count]
        cmp     byte [want], 'X'
        jne     .nth
        cmp     ah, 0x4c
        je      .put
        jmp     .pass
.nth:   mov     al, [want]
        sub     al, '0'
        cmp     al, [count]
        jne     .pass
.put:   cmp     byte [put], 0
        jne     .pass
        mov     byte [put], 1
        mov     ah, 0x05
        mov     cx, 0x2e03              ; ^C: scan code 2Eh, ASCII 03h
        int     0x16
        jmp     .pass
.armed: cmp     ax, 0x4b00              ; an EXEC of ...UNMIRROR.COM? (SvarCOM runs itself
        jne     .pass                   ; between two programs)
        push    si
        push    di
        push    es
        mov     es, [bp-10]             ; the caller's DS:DX
        mov     di, dx
        cld                             ; DOS's IRET gives the caller its flags back
        xor     al, al
        mov     cx, 128
        repne   scasb
        sub     di, toolnameend - toolname + 1
        mov     si, toolname
        mov     cx, toolnameend - toolname
        repe    cmpsb
        pop     es
        pop     di
        pop     si
        jne     .pass
        mov     byte [phase], 2
        jmp     .pass
.ended: mov     dx, textport            ; the program is gone: report, empty the buffer, rest
        mov     al, '{'
        out     dx, al
        mov     al, 'N'
        cmp     byte [put], 0
        je      .say
        push    ds
        mov     bx, 0x40
        mov     ds, bx
        mov     bx, [0x1a]              ; head, tail
        cmp     bx, [0x1c]
        mov     [0x1c], bx
        pop     ds
        mov     al, 'T'
        je      .say
        mov     al, 'W'
.say:   out     dx, al
        mov     al, '}'
        out     dx, al
        xor     ax, ax
        mov     [want], al
        mov     [phase], al
        mov     [count], al
        mov     [put], al
.pass:  pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        pop     bp
        jmp     .old
        inithook 0x21, int21, old21
        mov     word [armvector*4], want
        mov     [armvector*4+2], cs
        sti
        initdone
%endif

%ifidn HELPER, hook10
        driver  0x8000, 'HOOK10$ '
int10:  cmp     ah, 0x0e
        jne     .old
        push    dx
        mov     dx, textport
        out     dx, al
        pop     dx
.old:   jmp     far [cs:old10]
old10:  dd      0
        inithook 0x10, int10, old10
        sti
        initdone
%endif

%ifidn HELPER, chain
        org     0x100
        mov     ah, 0x30
        int     0x21
        mov     dx, 0x22                ; the NUL device in the List of Lists: at +22h from
        cmp     al, 2                   ; DOS 3.1 on, at +17h on DOS 2
        jne     .lists
        mov     dx, 0x17
.lists: push    dx
        mov     ah, 0x52
        int     0x21
        pop     dx
        add     bx, dx
.next:  mov     ax, [es:bx+DEVATTRIBUTE]
        call    hexword
        mov     ax, [es:bx+DEVSTRATEGY]
        call    hexword
        mov     ax, [es:bx+DEVINTERRUPT]
        call    hexword
        mov     cx, 8
        mov     si, DEVNAME
.name:  mov     dl, [es:bx+si]
        cmp     dl, ' '
        jae     .print
        mov     dl, '.'
.print: cmp     dl, 0x7e
        jbe     .put
        mov     dl, '.'
.put:   mov     ah, 2
        int     0x21
        inc     si
        loop    .name
        mov     dl, 13
        int     0x21
        mov     dl, 10
        int     0x21
        les     bx, [es:bx]
        cmp     bx, 0xffff
        jne     .next
        int     0x20
hexword:                                ; AX in hex and a blank
        mov     cx, 4
.digit: nextdigit
        mov     dl, al
        mov     ah, 2
        int     0x21
        pop     ax
        loop    .digit
        mov     dl, ' '
        push    ax
        mov     ah, 2
        int     0x21
        pop     ax
        ret
%endif
