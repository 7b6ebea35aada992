; The ascii8 build of the mapper test cartridge.
KONAMI: equ 0
SCC: equ 0
ASCII8: equ 1
ASCII16: equ 0
        include "mapper.asm"
        include "banks.asm"
