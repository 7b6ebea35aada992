; Work RAM as the console powers up: counts the zero bytes of 0xC000-0xDFFF (bank 1 at
; 0xD000) and adds all 8,192 bytes, touching none of them. The count lands at
; 0xFF90-0xFF91 and the sum at 0xFF92-0xFF93 (low byte first). Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xFFFE
        ld hl, #0xC000
        ld bc, #0               ; zero bytes
        ld de, #0               ; sum
1$:     ld a, (hl+)
        or a
        jr nz, 2$
        inc bc
2$:     add e
        ld e, a
        jr nc, 3$
        inc d
3$:     ld a, h
        cp #0xE0
        jr nz, 1$
        ld a, c
        ldh (0x90), a
        ld a, b
        ldh (0x91), a
        ld a, e
        ldh (0x92), a
        ld a, d
        ldh (0x93), a
        ld b, b
4$:     jr 4$
