; An MBC1 cartridge with 8 KB of battery-backed RAM (header type 0x03). It enables the
; RAM, writes byte n of the first page = n XOR 0xA5 and 0xBFFF = 0x5A, disables the RAM
; again and ends on LD B,B: a battery save after it holds exactly that.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
        ld a, #0x0A
        ld (0x0000), a          ; RAM on
        ld hl, #0xA000
        ld b, #0
1$:     ld a, l
        xor #0xA5
        ld (hl+), a
        dec b
        jr nz, 1$
        ld a, #0x5A
        ld (0xBFFF), a
        xor a
        ld (0x0000), a          ; RAM off
        ld b, b
2$:     jr 2$
