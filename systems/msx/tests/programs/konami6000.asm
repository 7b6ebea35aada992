; A Konami 8 KB cartridge that only ever writes the bank register at 0x6000, and reads
; the bank back through the same window. The guess can't tell it from ASCII 16 KB.
        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        ld a, 5
        ld (0x6000), a
        ld a, (0x6000)
        ld (0xE010), a
        im 1
loop:   ei
        halt
        jr loop
        include "banks.asm"
