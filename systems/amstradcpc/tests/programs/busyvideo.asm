; A busy CPC program for the lazy-video test: one-byte instructions with the 300 Hz
; interrupt on (its handler changes the border ink), and every 64 rounds it moves
; the 6845's HSYNC position (R2) and line length (R0) by one.
        org 0
        di
        ld sp, 0xC000
        jp start
        ds 0x38 - $, 0
        jp irq
start:
        im 1
        ld hl, crtc
        ld bc, 0xBC00
init:   out (c), c
        ld a, (hl)
        inc b
        out (c), a
        dec b
        inc hl
        inc c
        ld a, c
        cp 14
        jr nz, init
        ei
        ld e, 0
loop:   inc e
        inc d
        nop
        ld a, e
        and 0x3F
        jr nz, loop
        ld bc, 0xBC02
        out (c), c
        ld a, d
        and 1
        add a, 45
        ld b, 0xBD
        out (c), a
        ld bc, 0xBC00
        out (c), c
        ld a, d
        and 2
        rrca
        add a, 62
        ld b, 0xBD
        out (c), a
        jr loop
crtc:   db 63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0
irq:    push af
        push bc
        ld bc, 0x7F10
        out (c), c
        ld a, (0x8000)
        inc a
        ld (0x8000), a
        and 0x1F
        or 0x40
        out (c), a
        pop bc
        pop af
        ei
        ret
