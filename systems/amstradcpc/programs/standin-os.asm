; Vantile's own stand-in for the CPC 6128's OS ROM (tests only): it sets up the
; stack and interrupt mode 1, pages in BASIC as the upper ROM and enters it.
        org 0
        di
        ld sp,0xC000
        im 1
        ld bc,0xDF00            ; upper ROM 0: BASIC
        out (c),c
        ld bc,0x7F81            ; mode 1, both ROMs paged in
        out (c),c
        jp 0xC000
        defs 0x38 - $
        ei                      ; the 300 Hz interrupt: nothing to do
        ret
        defs 0x4000 - $
