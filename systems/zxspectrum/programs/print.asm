; Text on the screen for the stand-in ROMs: 32 x 24 cells of the font.

; B = row (0-23), C = column (0-31) -> DE = the cell's top pixel line.
celladdr:
        ld a, b
        and 0x18
        or 0x40
        ld d, a
        ld a, b
        and 7
        rrca
        rrca
        rrca
        or c
        ld e, a
        ret

; Draws character A (32-95; others as blanks) at DE and moves E on by one cell.
putc:   push hl
        push bc
        push de
        sub 32
        jr nc, putc1
        xor a
putc1:  cp 64
        jr c, putc2
        xor a
putc2:  ld l, a
        ld h, 0
        add hl, hl
        add hl, hl
        add hl, hl
        ld bc, font
        add hl, bc
        ld b, 8
putc3:  ld a, (hl)
        ld (de), a
        inc hl
        inc d
        djnz putc3
        pop de
        inc e
        pop bc
        pop hl
        ret

; Draws the text at HL, ended by a 0, from DE on.
puts:   ld a, (hl)
        or a
        ret z
        call putc
        inc hl
        jr puts

; Clears the pixels of row B.
clearrow:
        ld c, 0
        call celladdr
        ld c, 8
cr1:    push de
        ld b, 32
        xor a
cr2:    ld (de), a
        inc e
        djnz cr2
        pop de
        inc d
        dec c
        jr nz, cr1
        ret

; Bitmap clear, attributes black on white, border white.
clearscreen:
        ld hl, 0x4000
        ld de, 0x4001
        ld bc, 0x17FF
        ld (hl), 0
        ldir
        ld hl, 0x5800
        ld de, 0x5801
        ld bc, 0x02FF
        ld (hl), 0x38
        ldir
        ld a, 0x38
        ld (BORDCR), a
        ld a, 7
        out (0xFE), a
        ret
