; A 64 KiB MegaCart: banks 0-2 start with 0xB0 + their number, bank 3 holds the program.
MEGACART: equ 1
SGM: equ 0
        org 0xC000
        db 0xB0
        ds 0x3FFF, 0
        org 0xC000
        db 0xB1
        ds 0x3FFF, 0
        org 0xC000
        db 0xB2
        ds 0x3FFF, 0
        include "game.asm"
        ds 0xC000 - $, 0xFF
