; The Super Game Module test cartridge (32 KiB).
MEGACART: equ 0
SGM: equ 1
        include "game.asm"
        ds 0x10000 - $, 0xFF
