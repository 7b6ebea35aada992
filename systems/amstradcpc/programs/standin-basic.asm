; Vantile's own stand-in for the CPC 6128's BASIC ROM (tests only). Its ready loop
; passes 0xC081, like the real one, and waits for a line ending in RETURN. A line in
; which the "9" key was pressed starts the "game" (it marks 0x4000-0x40FF with 0xAA
; and idles); any other line goes back to ready.
        org 0xC000
        ei
        jp ready
        defs 0xC081 - $
ready:  ld d,0                  ; bit 0: "9" seen; bit 1: RETURN down
wait:   ld a,4
        call scan
        bit 1,a
        jr nz,no9
        set 0,d
no9:    ld a,2
        call scan
        bit 2,a
        jr nz,retup
        set 1,d
        jr wait
retup:  bit 1,d
        jr z,wait
        bit 0,d
        jp z,ready
        ld hl,0x4000
        ld b,0
mark:   ld (hl),0xAA
        inc hl
        djnz mark
game:   halt
        jr game

; A = keyboard line; returns its eight keys (0 = pressed) in A.
scan:   push bc
        ld e,a
        ld bc,0xF782            ; port A output
        out (c),c
        ld bc,0xF40E            ; PPI port A: AY register 14
        out (c),c
        ld bc,0xF6C0            ; latch the register number
        out (c),c
        ld bc,0xF600
        out (c),c
        ld bc,0xF792            ; port A input
        out (c),c
        ld a,e
        or 0x40                 ; read the AY, keyboard line in bits 0-3
        ld b,0xF6
        out (c),a
        ld b,0xF4
        in a,(c)
        ld bc,0xF782            ; port A output again
        out (c),c
        ld bc,0xF600
        out (c),c
        pop bc
        ret
        defs 0x10000 - $
