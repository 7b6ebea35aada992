; The ascii16 build of the mapper test cartridge.
KONAMI: equ 0
SCC: equ 0
ASCII8: equ 0
ASCII16: equ 1
        include "mapper.asm"
        include "banks.asm"
