; Boot sectors that try the board's BIOS, one for each SECTOR: each is loaded at 0000:7C00h as
; a PC loads one, and ends, where it ends, by reading a key after the input ended.
;   hello     shows "hello" (INT 10h 0Eh), then echoes every key it reads (INT 16h 00h)
;   loop      JMP $, for ever
;   offdisk   reads sector 10 of a 9-sector track, then drive B: with no disk; shows each
;             status as "E" and its hex digits
;   int66     INT 66h, which nothing serves, with AH=12h
;   graphics  INT 10h AX=0013h, the MCGA's 320x200 graphics, then waits for a key
;   tick      waits, with IF set, until the tick count at 0040:006Ch moves; shows "T"
;   hook      hooks INT 1Ch, then with IF clear polls the keyboard (INT 16h 01h) until its
;             hook has run; shows "H"
;   screen    "X" into the text screen's memory at row 1 column 0, "Y" through INT 10h 0Eh
;   box       a box's corner, C9h in code page 437, and "Z" into the screen's first cells
;   write     writes itself to sector 2 (INT 13h 03h)
;   clock     reads the clock's date and time (INT 1Ah 04h, 02h) and shows CX and DX of each in
;             hex, or "E" where CF is set; then sets the date to 1999-12-31 (05h) and shows it
;             read back, and the tick count's high word (00h)
;   scan      shows each key it reads (INT 16h 00h) as AX in hex: its scan code and character
;   irq1      hooks INT 09h, whose handler keeps each code it reads from port 60h and goes on to
;             the BIOS's, and INT 1Bh; shows each key it reads (INT 16h 00h) as AX in hex up to
;             Enter, then each code its hook saw, and "K" where INT 1Bh ran (Ctrl-Break)
;   fonts     INT 10h AX=1130h: where the 8x8 font (BH=3) and its upper half (BH=4) are, and
;             the 8x16 font (BH=6) with its height in CX: each pointer in hex, then the words of
;             'A' (and of 80h in the upper half); then INT 1Fh's vector
;   nomode    asks INT 10h for modes 12h (the VGA's) and 0Dh (the EGA's), then shows AX of 0Fh
;             (the columns and the mode) after each in hex
;   keys      as scan, each key's AX also written to port E9h (QEMU's debugcon), the same hex
;   keys10    as keys, through the enhanced keyboard's INT 16h 10h
;   port60    masks IRQ1 and reads the keyboard itself, as a game does: polls port 64h until
;             its output buffer is full, then reads the code at port 60h and shows it in hex,
;             until Enter's break code; then reads a key through the BIOS, which never comes
;   poll      shows "A", then works (a count into memory at 1000:0000 on) and polls the keyboard
;             (INT 16h 01h) until a key comes
;   cursor    sets the cursor of pages 1, 0 and 7 (INT 10h 02h), then shows the data area's
;             words for pages 0, 1 and 7 and the cursor's shape, and what AH=03h reads for
;             page 7, in hex
        bits    16
        org     0x7c00
        xor     ax, ax
        mov     ds, ax
        mov     es, ax

%ifidn SECTOR, hello
        mov     si, hello
.show:  lodsb
        or      al, al
        jz      .keys
        call    putc
        jmp     .show
.keys:  mov     ah, 0
        int     0x16
        call    putc
        jmp     .keys
hello:  db      "hello", 0
%endif

%ifidn SECTOR, loop
        jmp     $
%endif

%ifidn SECTOR, offdisk
        mov     ax, 0x0201              ; read 1 sector
        mov     cx, 0x000a              ; cylinder 0, sector 10
        xor     dx, dx                  ; head 0, drive A:
        mov     bx, 0x8000
        int     0x13
        call    status
        mov     ax, 0x0201
        mov     cx, 0x0001
        mov     dx, 0x0001              ; drive B:
        int     0x13
        call    status
        jmp     waitkey
status: mov     cl, ah                  ; "E", then AH in hex where CF is set
        jnc     .ok
        mov     al, 'E'
        call    putc
        mov     al, cl
        shr     al, 4
        call    hexdigit
        mov     al, cl
        and     al, 15
        jmp     hexdigit
.ok:    mov     al, '+'
        jmp     putc
hexdigit:
        add     al, '0'
        cmp     al, '9'
        jbe     putc
        add     al, 7
        jmp     putc
%endif

%ifidn SECTOR, int66
        mov     ah, 0x12
        int     0x66
        jmp     $
%endif

%ifidn SECTOR, graphics
        mov     ax, 0x0013
        int     0x10
        jmp     waitkey
%endif

%ifidn SECTOR, tick
        sti
        mov     ax, [0x046c]
.wait:  cmp     ax, [0x046c]
        je      .wait
        mov     al, 'T'
        call    putc
        jmp     waitkey
%endif

%ifidn SECTOR, hook
        mov     word [0x1c * 4], .hook
        mov     [0x1c * 4 + 2], cs
        cli
.poll:  mov     ah, 1
        int     0x16
        cmp     byte [ran], 0
        je      .poll
        mov     al, 'H'
        call    putc
        jmp     waitkey
.hook:  mov     byte [cs:ran], 1
        iret
ran:    db      0
%endif

%ifidn SECTOR, screen
        mov     ax, 0xb800
        mov     es, ax
        mov     word [es:160], 0x1f58   ; 'X' on blue, row 1
        mov     al, 'Y'
        call    putc
        jmp     waitkey
%endif

%ifidn SECTOR, box
        mov     ax, 0xb800
        mov     es, ax
        mov     word [es:0], 0x07c9
        mov     word [es:2], 0x075a
        jmp     waitkey
%endif

%ifidn SECTOR, write
        mov     ax, 0x0301              ; write 1 sector
        mov     cx, 0x0002              ; cylinder 0, sector 2
        xor     dx, dx
        mov     bx, 0x7c00              ; this sector
        int     0x13
        jmp     waitkey
%endif

%ifidn SECTOR, scan
.key:   mov     ah, 0
        int     0x16
        call    hexword
        jmp     .key
%endif

%ifidn SECTOR, keys
%define READ 0x00
%elifidn SECTOR, keys10
%define READ 0x10
%endif
%ifdef READ
%define DEBUGCON
.key:   mov     ah, READ
        int     0x16
        call    hexword
        jmp     .key
%endif

%ifidn SECTOR, irq1
        cli
        mov     ax, [9 * 4]
        mov     [old9], ax
        mov     ax, [9 * 4 + 2]
        mov     [old9 + 2], ax
        mov     word [9 * 4], .irq1
        mov     [9 * 4 + 2], cs
        mov     word [0x1b * 4], .break
        mov     [0x1b * 4 + 2], cs
        sti
.key:   mov     ah, 0
        int     0x16
        push    ax
        call    hexword
        pop     ax
        cmp     al, 0x0d
        jne     .key
        mov     si, codes
.code:  cmp     si, [next]
        je      .done
        lodsb
        xor     ah, ah
        call    hexword
        jmp     .code
.done:  cmp     byte [broke], 0
        je      waitkey
        mov     al, 'K'
        call    putc
        jmp     waitkey
.irq1:  push    ax
        push    bx
        in      al, 0x60
        mov     bx, [cs:next]
        mov     [cs:bx], al
        inc     word [cs:next]
        pop     bx
        pop     ax
        jmp     far [cs:old9]
.break: mov     byte [cs:broke], 1
        iret
old9:   dd      0
next:   dw      codes
broke:  db      0
codes:  times 24 db 0
%endif

%ifidn SECTOR, fonts
        mov     bh, 3
        mov     di, 0x41 * 8
        mov     cx, 4
        call    .font
        mov     bh, 4
        xor     di, di
        mov     cx, 4
        call    .font
        mov     bh, 6
        mov     di, 0x41 * 16
        mov     cx, 8
        call    .font
        mov     ax, [0x1f * 4 + 2]
        call    hexword
        mov     ax, [0x1f * 4]
        call    hexword
        jmp     waitkey
.font:  push    cx                     ; BH's font: ES, BP, CX, and CX words of it from DI on
        push    di
        mov     ax, 0x1130
        int     0x10
        mov     ax, es
        call    hexword
        mov     ax, bp
        call    hexword
        mov     ax, cx
        call    hexword
        pop     di
        pop     cx
        add     di, bp
.word:  mov     ax, [es:di]
        xchg    al, ah
        call    hexword
        add     di, 2
        loop    .word
        ret
%endif

%ifidn SECTOR, nomode
        mov     ax, 0x0012
        call    .mode
        mov     ax, 0x000d
        call    .mode
        jmp     waitkey
.mode:  int     0x10
        mov     ah, 0x0f
        int     0x10
        jmp     hexword
%endif

%ifidn SECTOR, port60
        in      al, 0x21
        or      al, 0x02
        out     0x21, al
.wait:  in      al, 0x64
        test    al, 1
        jz      .wait
        in      al, 0x60
        push    ax
        xor     ah, ah
        call    hexword
        pop     ax
        cmp     al, 0x9c
        jne     .wait
        jmp     waitkey
%endif

%ifidn SECTOR, poll
        mov     al, 'A'
        call    putc
        mov     bx, 0x1000
        mov     es, bx
        xor     di, di
.poll:  inc     dx
        mov     [es:di], dx
        add     di, 2
        mov     ah, 1
        int     0x16
        jz      .poll
        jmp     waitkey
%endif

%ifidn SECTOR, clock
        mov     ah, 4
        call    .read
        mov     ah, 2
        call    .read
        mov     ah, 5
        mov     cx, 0x1999
        mov     dx, 0x1231
        int     0x1a
        mov     ah, 4
        call    .read
        mov     ah, 0
        int     0x1a
        mov     ax, cx
        call    hexword
        jmp     waitkey
.read:  int     0x1a
        jc      .none
        push    dx
        mov     ax, cx
        call    hexword
        pop     ax
        jmp     hexword
.none:  mov     al, 'E'
        jmp     putc
%endif

%ifidn SECTOR, cursor
        mov     ah, 2
        mov     bh, 1
        mov     dx, 0x0b0a
        int     0x10
        mov     ah, 2
        mov     bh, 0
        mov     dx, 0x0503
        int     0x10
        mov     ah, 2
        mov     bh, 7
        mov     dx, 0x1716
        int     0x10
        mov     ah, 3
        mov     bh, 7
        int     0x10
        mov     [words + 8], dx
        mov     si, 0x450               ; the data area's, before anything is shown
        mov     di, words
        movsw                           ; page 0
        movsw                           ; page 1
        mov     si, 0x45e
        movsw                           ; page 7
        movsw                           ; the shape, at 0040:0060h
        mov     si, words
        mov     cx, 5
.show:  lodsw
        call    hexword
        loop    .show
        jmp     waitkey
words:  dw      0, 0, 0, 0, 0
%endif

%ifidn SECTOR, cursor
%define HEXWORD
%elifidn SECTOR, clock
%define HEXWORD
%elifidn SECTOR, scan
%define HEXWORD
%elifidn SECTOR, irq1
%define HEXWORD
%elifidn SECTOR, fonts
%define HEXWORD
%elifidn SECTOR, nomode
%define HEXWORD
%elifidn SECTOR, port60
%define HEXWORD
%elifdef READ
%define HEXWORD
%endif
%ifdef HEXWORD
hexword:                                ; AX in hex, then a blank (and to port E9h, QEMU's
        push    cx                      ; debugcon, for keys)
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 15
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 7
.put:   call    .show
        pop     ax
        loop    .digit
        mov     al, ' '
        call    .show
        pop     cx
        ret
.show:
%ifdef DEBUGCON
        out     0xe9, al
%endif
        jmp     putc
%endif

waitkey:
        mov     ah, 0
        int     0x16
        jmp     waitkey

putc:   mov     ah, 0x0e
        mov     bx, 0x0007
        int     0x10
        ret

        times   510 - ($ - $$) db 0
        dw      0xaa55
