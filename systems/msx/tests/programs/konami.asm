; The konami build of the mapper test cartridge.
KONAMI: equ 1
SCC: equ 0
ASCII8: equ 0
ASCII16: equ 0
        include "mapper.asm"
        include "banks.asm"
