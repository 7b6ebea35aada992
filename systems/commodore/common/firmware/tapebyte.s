; One byte of our own tape pulse code (the PET, the VIC-20 and the Plus/4 stand-ins):
; eight pulses from the machine's `pulse`, low bit first, a long pulse a 1. Keeps X.
byte:   txa
        pha
        ldx #8
@bit:   jsr pulse
        ror TAPEBYTE
        dex
        bne @bit
        pla
        tax
        lda TAPEBYTE
        rts
