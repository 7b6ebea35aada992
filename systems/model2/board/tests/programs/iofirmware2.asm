GUNBOARD: equ 1
        include "iofirmware.asm"
