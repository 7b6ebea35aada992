GUNBOARD: equ 0
        include "iofirmware.asm"
