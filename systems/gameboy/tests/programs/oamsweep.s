; The corruption an INC of a register pair holding 0xFE00 leaves in object memory, over
; the first three lines after the display is switched on. For d = 0..255: object memory
; is filled with its offsets plus 0x0C (byte i = i + 12), the display is switched on, d
; NOPs pass, INC DE drives 0xFE00 on the bus (13 + 4d T-cycles after the switch, the
; timing of oamrow.s), and the display goes off in the next vertical blank. The first
; changed offset (0xFF: none) is stored at 0xC000 + d, the number of changed bytes at
; 0xC100 + d. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
        call off_in_blank
        xor a
        ldh (0x80), a           ; d
next:
        ld hl, #0xFE00          ; fill object memory with offset + 12
        ld a, #0x0C
1$:     ld (hl+), a
        inc a
        cp #0x0C + 160
        jr nz, 1$
        ldh a, (0x80)
        ld e, a
        ld hl, #inc_pair
        ld a, l                 ; enter the sled d NOPs before INC DE
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        ld de, #0xFE00
        ld a, #0x91
        ldh (0x40), a
        jp (hl)

        .rept 256
        nop
        .endm
inc_pair:
        inc de
        call off_in_blank
        ld hl, #0xFE00          ; compare: b changed bytes, c the first changed offset
        ld bc, #0x00FF
        ld d, #0x0C
2$:     ld a, (hl)
        cp d
        jr z, 3$
        inc b
        ld a, c
        inc a
        jr nz, 3$
        ld c, l
3$:     inc d
        inc l
        ld a, l
        cp #160
        jr nz, 2$
        ldh a, (0x80)
        ld l, a
        ld h, #0xC0
        ld (hl), c
        inc h
        ld (hl), b
        inc a
        ldh (0x80), a
        jp nz, next
        ld b, b
4$:     jr 4$

off_in_blank:                   ; the display goes off only in vertical blank
        ldh a, (0x44)
        cp #144
        jr nz, off_in_blank
        xor a
        ldh (0x40), a
        ret
