; The plain16 build of the mapper test cartridge.
KONAMI: equ 0
SCC: equ 0
ASCII8: equ 0
ASCII16: equ 0
        include "mapper.asm"
        ds 0x8000 - $, 0xFF
