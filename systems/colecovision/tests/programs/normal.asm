; The plain 32 KiB test cartridge.
MEGACART: equ 0
SGM: equ 0
        include "game.asm"
        ds 0x10000 - $, 0xFF
