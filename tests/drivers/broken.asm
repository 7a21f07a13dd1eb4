; A driver that answers INIT as UNMIRROR.SYS does and does nothing else, built once clean and
; once with each fault the board must catch: nasm -DFAULT=name.
%ifndef FAULT
%define FAULT none
%endif
%include "request.inc"
        cpu     386
        org     0
        dw      0xffff, 0xffff          ; next driver: none
%ifidn FAULT, chardev
        dw      0x8000                  ; a character device
%else
        dw      0x0000                  ; a block device
%endif
        dw      strategy, interrupt
        db      0
        times 7 db 0

strategy:
%ifnidn FAULT, keepes
        mov     [cs:request], bx        ; keepes: the offset is lost
%endif
        mov     [cs:request+2], es
        retf

interrupt:
        push    ax
        push    bx
        push    es
%ifidn FAULT, stack
        times 20 push ax                ; 46 bytes of DOS's stack in all
        times 20 pop ax
%endif
        les     bx, [cs:request]
        mov     word [es:bx+REQSTATUS], STATUSDONE  ; done
        mov     byte [es:bx+REQUNITS], 0    ; no units
%ifidn FAULT, units
        mov     byte [es:bx+REQUNITS], 1
%endif
        mov     word [es:bx+REQBREAK], 0    ; break address: the driver's start
%ifidn FAULT, resident
        mov     word [es:bx+REQBREAK], 0x0100
%endif
        mov     [es:bx+REQBREAK+2], cs
%ifidn FAULT, prints40
        mov     ah, 0x40                ; write to a handle: not allowed at INIT
        int     0x21
%endif
%ifidn FAULT, highhalf
        and     edi, 0x0000ffff         ; DI as it was, EDI not
%endif
%ifidn FAULT, cld
        cld                             ; DOS called with DF set
%endif
%ifidn FAULT, above
        mov     bx, sp
        mov     al, [ss:bx+9]           ; the return address's segment, high byte
        mov     [ss:bx+9], al           ; written back unchanged: none of DOS's stack used
%endif
%ifidn FAULT, endmem
        mov     byte [cs:0x0800], 0     ; past the end of memory the test gives, 2080:0000
%endif
%ifidn FAULT, sswindow
        mov     [cs:savesp], sp
        mov     [cs:savess], ss
        sti
        mov     ax, cs
        mov     ss, ax
        nop                             ; a tick here pushes on DOS's SP in the driver's segment
        mov     sp, 0x0480              ; behind the file
        mov     ss, [cs:savess]
        mov     sp, [cs:savesp]
%endif
        pop     es
        pop     bx
        pop     ax
        retf

request: dd     0
%ifidn FAULT, sswindow
savesp:  dw     0
savess:  dw     0
        times 0x400 - ($ - $$) db 0     ; DOS's SP, 03F6h, lies inside the file
%endif
