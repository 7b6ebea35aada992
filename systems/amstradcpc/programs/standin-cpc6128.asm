; The stand-in "cpc6128.rom": the OS ROM, then BASIC.
        include "standin-os.asm"
        include "standin-basic.asm"
