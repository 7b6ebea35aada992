; Which OAM row an INC of a register pair holding 0xFE00 corrupts, on the first lines
; after the display is switched on. For d = 0..127: object memory is filled with its own
; offsets (byte i = i), the display is switched on, d NOPs pass, INC BC drives 0xFE00 on
; the bus in its second M-cycle, the display goes off, and the number of the first row
; that changed (0xFF: none) is stored at 0xC000 + d. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
1$:     ldh a, (0x44)           ; display off only in vertical blank
        cp #144
        jr nz, 1$
        xor a
        ldh (0x40), a
        ldh (0x80), a           ; d
next:
        ld hl, #0xFE00          ; fill object memory with its offsets
2$:     ld a, l
        ld (hl+), a
        cp #159
        jr nz, 2$
        ldh a, (0x80)
        ld e, a
        ld hl, #inc_pair
        ld a, l                 ; enter the sled d NOPs before INC BC
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        ld bc, #0xFE00
        ld a, #0x91
        ldh (0x40), a
        jp (hl)

        .rept 128
        nop
        .endm
inc_pair:
        inc bc
        xor a
        ldh (0x40), a
        ld hl, #0xFE00          ; find the first changed byte
3$:     ld a, (hl)
        cp l
        jr nz, 4$
        inc l
        ld a, l
        cp #160
        jr nz, 3$
        ld a, #0xFF
        jr 5$
4$:     ld a, l
        rrca
        rrca
        rrca
        and #0x1F
5$:     ld b, a
        ldh a, (0x80)
        ld l, a
        ld h, #0xC0
        ld (hl), b
        inc a
        ldh (0x80), a
        bit 7, a
        jp z, next
        ld b, b
6$:     jr 6$
