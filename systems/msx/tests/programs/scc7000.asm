; A Konami SCC cartridge as a C compiler writes it: only the register at 0x7000 is
; stored to directly, the others through HL. The guess must still pick the SCC scheme,
; whose 0x7000 register switches the page at 0x6000 (bank 5 read back there), not an
; ASCII one, whose 0x7000 register switches 0x8000 and leaves bank 1 at 0x6000.
        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        xor a
        ld hl, 0x5000
        ld (hl), a
        ld a, 2
        ld hl, 0x9000
        ld (hl), a
        ld a, 3
        ld hl, 0xB000
        ld (hl), a
        ld a, 5
        ld (0x7000), a
        ld a, (0x6000)
        ld (0xE010), a
        im 1
loop:   ei
        halt
        jr loop
        include "banks.asm"
