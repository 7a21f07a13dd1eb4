; The real-DOS tests' helpers, one per build: nasm -f bin -DHELPER=name.
;   mark   MARK.COM C: writes the byte C (its argument's first) to the marker port
;   marksys MARK.SYS C: the same at INIT, as a driver that keeps nothing
;   linesys LINE.SYS: at INIT, copies its CONFIG.SYS line as the kernel hands it (to the LF
;          and one byte more, or 128 bytes) to the text port, between markers FEh and FFh
;   hook10 HOOK10.SYS: copies what the BIOS prints through int 10h AH=0Eh to the text port
;   chain  CHAIN.COM: prints the device chain, one header a line (attribute, strategy,
;          interrupt, name), from int 21h AH=52h
;   quit   QUIT.COM: ends the emulator through isa-debug-exit
; Markers also go to the text port, so that what a driver prints can be told from the rest.
        cpu     8086
markport equ    0x0660
textport equ    0x00e9
exitport equ    0x00f4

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
        mov     word [es:bx+3], 0x0100
        cmp     byte [es:bx+2], 0
        jne     .done
%endmacro

; For a driver that keeps nothing: INIT with no units and the break at its start, DS:SI at its
; line.
%macro  initnothing 0
        initbegin
        mov     byte [es:bx+0x0d], 0
        lds     si, [es:bx+0x12]
        mov     word [es:bx+0x0e], 0
        mov     [es:bx+0x10], cs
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
        initnothing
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
resident:
        initbegin
        mov     word [es:bx+0x0e], resident
        mov     [es:bx+0x10], cs
        xor     ax, ax
        mov     ds, ax
        cli
        mov     ax, [0x10*4]
        mov     [cs:old10], ax
        mov     ax, [0x10*4+2]
        mov     [cs:old10+2], ax
        mov     word [0x10*4], int10
        mov     [0x10*4+2], cs
        sti
        initdone
%endif

%ifidn HELPER, chain
        org     0x100
        mov     ah, 0x52
        int     0x21
        add     bx, 0x22                ; the NUL device, DOS 3.1 and later
.next:  mov     ax, [es:bx+4]           ; attribute
        call    hexword
        mov     ax, [es:bx+6]           ; strategy
        call    hexword
        mov     ax, [es:bx+8]           ; interrupt
        call    hexword
        mov     cx, 8
        mov     si, 10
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
.digit: push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 15
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 'A' - '0' - 10
.out:   mov     dl, al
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
