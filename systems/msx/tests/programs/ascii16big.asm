; A 512 KB ASCII 16 KB cartridge: 32 banks of 16 KB, so bank numbers past 15 must reach
; the upper half of the image. Bank 20 (first byte 0xD4) is read back at 0x8000.
        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        in a, (0xA8)            ; page 2 on the slot of page 1
        ld b, a
        and 0x0C
        add a, a
        add a, a
        ld c, a
        ld a, b
        and 0xCF
        or c
        out (0xA8), a
        ld a, 20
        ld (0x7000), a
        ld (0x77FF), a
        ld a, (0x8000)
        ld (0xE010), a
        im 1
loop:   ei
        halt
        jr loop
        ds 0x8000 - $, 0xFF
        ds 19 * 0x4000, 0xFF    ; banks 1-19
        db 0xD4
        ds 0x3FFF + 11 * 0x4000, 0xFF
