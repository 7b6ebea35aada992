; Vantile's own stand-in for the AMSDOS ROM (tests only): a foreground-less ROM
; header; the stand-in BASIC does not call it.
        org 0xC000
        defb 1, 0, 5, 0
        defw names
        ret
names:  defb "DIS", 'C' + 0x80, 0
        defs 0x10000 - $
