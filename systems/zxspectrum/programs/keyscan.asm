; The keyboard scan of the stand-in ROMs, called by the frame interrupt. It reads the
; eight half-rows, makes a key state (see sysvars.asm) and, when the state changes to
; one with a key (or to both shifts alone), puts it in LASTK and sets bit 5 of FLAGS.

keyscan:
        ld e, NOKEY
        ld d, 0
        ld bc, 0xFEFE
        ld l, 0                 ; row x 8
ks_row: in a, (c)
        cpl
        and 0x1F
        jr z, ks_next
        ld h, a
        ld a, l
        or a
        jr nz, ks_notcaps
        bit 0, h
        jr z, ks_notcaps
        set 6, d
        res 0, h
ks_notcaps:
        ld a, l
        cp 56
        jr nz, ks_notsym
        bit 1, h
        jr z, ks_notsym
        set 7, d
        res 1, h
ks_notsym:
        ld a, h
        or a
        jr z, ks_next
        ld a, l
ks_bit: rr h
        jr c, ks_found
        inc a
        jr ks_bit
ks_found:
        ld e, a
ks_next:
        ld a, l
        add a, 8
        ld l, a
        rlc b
        jr c, ks_row
        ld a, e
        or d
        ld hl, KSTATE
        cp (hl)
        ret z
        ld (hl), a
        ld b, a
        and NOKEY
        cp NOKEY
        jr nz, ks_event
        ld a, b
        cp EXTKEY
        ret nz
ks_event:
        ld a, b
        ld (LASTK), a
        ld hl, FLAGS
        set 5, (hl)
        ret
