; The project's own stand-in for the 128K ROM (32 KiB): the menu half, then the 48K
; half, both assembled beforehand.
        incbin "zx128menu.bin"
        incbin "zx48.rom"
