; Boot sectors that draw a screen in each of the MCGA's modes, through the BIOS and through its
; memory and its DAC directly, then wait for a key, for a picture of the screen to be compared
; with QEMU's. One for each SCREEN:
;   text  mode 03h, the cursor hidden: the 128 attributes without blink, each on a character of
;         its own, written into B800h; a line through the teletype
;   m04   mode 04h: four stripes of the four colours through INT 10h 0Ch, a band written into
;         B800h's even and odd lines, "M04" through the teletype in colour 3
;   m05   mode 05h with palette 0 and a blue background (INT 10h 0Bh), drawn as m04
;   m06   mode 06h: stripes through 0Ch, pixels XORed (AL bit 7), a band into B800h, "M06"
;   m11   mode 11h: stripes through 0Ch, a band into A000h, "M11" through the teletype
;   m13   mode 13h: 256 colours, a square each, through 0Ch; colour 1 set through the DAC's
;         ports, 2 through INT 10h 1010h, 3 and 4 through 1012h, 32-47 to greys through 101Bh;
;         a band into A000h; "M13" through the teletype in colour 14
        bits    16
        org     0x7c00
        xor     ax, ax
        mov     ds, ax
        mov     es, ax

%ifidn SCREEN, text
        mov     ax, 0x0003
        int     0x10
        mov     ah, 0x01
        mov     cx, 0x2000
        int     0x10
        mov     ax, 0xb800
        mov     es, ax
        xor     di, di
        xor     bx, bx
.cell:  mov     al, bl
        add     al, 0x30
        mov     ah, bl
        stosw
        inc     bx
        cmp     bx, 128
        jb      .cell
        mov     ax, 0xc9db             ; a box's corner and a block, on attribute 0DBh's low bits
        mov     ah, 0x1e
        stosw
        mov     al, 0xdb
        stosw
        mov     dx, 0x0a00
        mov     si, words
        mov     bl, 07h
        jmp     say
words:  db      "Text in mode 03h, through the teletype.", 0
%endif

%ifidn SCREEN, m04
%define STRIPES 0x0004, 320, 50, 16, 3
%define DIGITS "04"
%endif
%ifidn SCREEN, m05
%define STRIPES 0x0005, 320, 50, 16, 3
%define DIGITS "05"
%define PALETTE
%endif
%ifidn SCREEN, m06
%define STRIPES 0x0006, 640, 50, 8, 1
%define DIGITS "06"
%define XOR
%endif
%ifidn SCREEN, m11
%define STRIPES 0x0011, 640, 50, 8, 1
%define DIGITS "11"
%endif

%ifdef STRIPES
%macro stripes 5 ; mode, width, lines, stripe's width, colour mask
        mov     ax, %1
        int     0x10
%ifdef PALETTE
        mov     ah, 0x0b
        mov     bx, 0x0100             ; palette 0
        int     0x10
        mov     ah, 0x0b
        mov     bx, 0x0001             ; a blue background
        int     0x10
%endif
        xor     dx, dx
.line:  xor     cx, cx
.dot:   mov     ax, cx
        mov     bl, %4
        div     bl
        and     al, %5
        mov     ah, 0x0c
        int     0x10
        inc     cx
        cmp     cx, %2
        jb      .dot
        inc     dx
        cmp     dx, %3
        jb      .line
%ifdef XOR
        mov     dx, 10                 ; a line XORed across the stripes
        xor     cx, cx
.xor:   mov     ax, 0x0c81
        int     0x10
        inc     cx
        cmp     cx, 640
        jb      .xor
%endif
%endmacro
        stripes STRIPES
%ifidn SCREEN, m11
        mov     ax, 0xa000
        mov     es, ax
        mov     di, 100 * 80           ; lines 100-119
        mov     cx, 20 * 80
        mov     al, 0xcc
        rep     stosb
%else
        mov     ax, 0xb800             ; lines 100-119: 50 even lines at 0, 50 odd at 2000h on
        mov     es, ax
        mov     di, 50 * 80
        mov     cx, 10 * 80
        mov     al, 0x1b
        rep     stosb
        mov     di, 0x2000 + 50 * 80
        mov     cx, 10 * 80
        mov     al, 0xe4
        rep     stosb
%endif
        mov     dx, 0x0f02
        mov     si, name
        mov     bl, 03h
        jmp     say
name:   db      "M", DIGITS, 0
%endif

%ifidn SCREEN, m13
        mov     ax, 0x0013
        int     0x10
        xor     dx, dx                 ; colour (y / 8) * 16 + x / 8 in a 128x128 square
.line:  xor     cx, cx
.dot:   mov     ax, dx
        shr     ax, 3
        shl     ax, 4
        mov     bx, cx
        shr     bx, 3
        add     ax, bx
        mov     ah, 0x0c
        int     0x10
        inc     cx
        cmp     cx, 128
        jb      .dot
        inc     dx
        cmp     dx, 128
        jb      .line
        mov     dx, 0x3c8              ; colour 1 red, through the ports
        mov     al, 1
        out     dx, al
        inc     dx
        mov     al, 63
        out     dx, al
        xor     al, al
        out     dx, al
        out     dx, al
        mov     ax, 0x1010             ; colour 2 green
        mov     bx, 2
        mov     dh, 0
        mov     cx, 0x3f00
        int     0x10
        mov     ax, 0x1012             ; colours 3 and 4 from the table
        mov     bx, 3
        mov     cx, 2
        mov     dx, table
        int     0x10
        mov     ax, 0x101b             ; 32-47 in greys
        mov     bx, 32
        mov     cx, 16
        int     0x10
        mov     ax, 0xa000
        mov     es, ax
        mov     di, 150 * 320          ; lines 150-159 in colour 40
        mov     cx, 10 * 320
        mov     al, 40
        rep     stosb
        mov     dx, 0x1418
        mov     si, name
        mov     bl, 0eh
        jmp     say
name:   db      "M13", 0
table:  db      63, 63, 0, 0, 63, 63
%endif

; The string at SI from row DH, column DL, through the teletype in colour BL; then a wait for a
; key that never comes.
say:    mov     ah, 0x02
        mov     bh, 0
        int     0x10
        mov     cl, bl
.char:  lodsb
        or      al, al
        jz      hang
        mov     ah, 0x0e
        mov     bh, 0
        mov     bl, cl
        int     0x10
        jmp     .char

hang:   mov     ah, 0
        int     0x16
        jmp     hang

        times   510 - ($ - $$) db 0
        dw      0xaa55
