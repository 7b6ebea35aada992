; The body of LOAD in the stand-in KERNALs that read our own tape pulse code (the PET,
; the VIC-20 and the Plus/4): waits for a leader of short pulses and one long pulse, then
; reads the start and end address and the bytes up to the end into memory. It needs the
; machine's `pulse` (carry set after a long pulse) and goes on at the machine's @end,
; placed straight after the include, which stops the motor and returns the end in X/Y.
@sync:  ldx #0
@leader:
        jsr pulse
        bcs @long
        cpx #32
        bcs @leader
        inx
        bne @leader
@long:  cpx #32                 ; a long pulse only counts after a leader
        bcc @sync
        jsr byte
        sta TAPEPTR
        jsr byte
        sta TAPEPTR + 1
        jsr byte
        sta TAPEEND
        jsr byte
        sta TAPEEND + 1
        ldy #0
@data:  lda TAPEPTR
        cmp TAPEEND
        lda TAPEPTR + 1
        sbc TAPEEND + 1
        bcs @end
        jsr byte
        sta (TAPEPTR),y
        inc TAPEPTR
        bne @data
        inc TAPEPTR + 1
        bne @data
