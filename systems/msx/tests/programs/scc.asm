; The scc build of the mapper test cartridge.
KONAMI: equ 0
SCC: equ 1
ASCII8: equ 0
ASCII16: equ 0
        include "mapper.asm"
        include "banks.asm"
