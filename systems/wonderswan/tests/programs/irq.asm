; Interrupts: priority of requests pending together with the vector base at 0x20, the
; line compare, the frame and line timers and the key request, which comes once for a
; key held down (the test presses X1 at frame 60 and holds it).
%include "ws.inc"

BASE    equ 0x20
log     equ 0x0200              ; request numbers in the order taken
logLen  equ 0x0210
line    equ 0x0212              ; port 0x02 in the line-match handler
vblanks equ 0x0214
frameT  equ 0x0216
lineT   equ 0x0218
keysIRQ equ 0x021A

%macro handler 2                ; request, extra work
irq%1:  push ax
        push bx
        mov bx, [logLen]
        and bx, 15
        mov byte [log + bx], %1
        inc word [logLen]
        %2
        mov al, 1 << %1
        out 0xB6, al
        pop bx
        pop ax
        iret
%endmacro

start:  setup
        vector BASE + 1, irq1
        vector BASE + 4, irq4
        vector BASE + 5, irq5
        vector BASE + 6, irq6
        vector BASE + 7, irq7
        mov al, BASE | 3                ; the low bits are not stored as the base
        out 0xB0, al

        ; vertical blank and line match (line 144) pending together: 6 before 4
        mov al, 144
        out 0x03, al
        mov al, 0x50
        out 0xB2, al
.both:  in al, 0xB4
        and al, 0x50
        cmp al, 0x50
        jne .both
        in al, 0xB0
        expect al, BASE + 6, 1
        sti
        nop
        cli
        expect word [logLen], 2, 2
        expect word [log], 0x0406, 3

        ; line compare: the handler sees the line it asked for
        mov word [line], 0
        mov al, 77
        out 0x03, al
        mov al, 0x10
        out 0xB2, al
        sti
.l77:   cmp word [line], 0
        je .l77
        cli
        expect word [line], 77, 4

        ; frame timer every 3 frames, counted against 30 vertical blanks; a line timer of
        ; 100 lines without reload fires once
        mov word [vblanks], 0
        mov al, 3
        out 0xA6, al
        xor al, al
        out 0xA7, al
        out 0xA5, al
        mov al, 100
        out 0xA4, al
        mov al, 0x0D                    ; line timer once, frame timer reloading
        out 0xA2, al
        in al, 0xAA
        expect al, 3, 5
        mov al, 0xE0
        out 0xB2, al
        sti
.frames: hlt
        cmp word [vblanks], 30
        jb .frames
        cli
        expect word [frameT], 10, 6
        expect word [lineT], 1, 7

        ; the key request: once for X1 going down and staying down
        mov al, 0x42
        out 0xB2, al
        sti
.key:   hlt
        cmp word [keysIRQ], 0
        je .key
        mov word [vblanks], 0
.hold:  hlt
        cmp word [vblanks], 20
        jb .hold
        cli
        expect word [keysIRQ], 1, 8
        mov al, 0x20
        out 0xB5, al
        in al, 0xB5
        expect al, 0x21, 9
        jmp pass

        handler 1, {inc word [keysIRQ]}
        handler 4, {call read_line}
        handler 5, {inc word [frameT]}
        handler 6, {inc word [vblanks]}
        handler 7, {inc word [lineT]}

read_line:
        in al, 0x02
        mov [line], al
        ret

        verdicts
        cartridge_end 0, 0, 0, 0
