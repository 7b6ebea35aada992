; GETIN of the stand-in KERNALs: the keyboard buffer is alike on the C64 and the VIC-20.
; Takes the oldest character from the keyboard buffer, or 0 when it is empty.
getin:
        lda KEYCOUNT
        beq @none
        txa
        pha
        sei
        lda KEYBUF
        pha
        ldx #0
@shift: lda KEYBUF + 1,x
        sta KEYBUF,x
        inx
        cpx #9
        bne @shift
        dec KEYCOUNT
        cli
        pla
        tay
        pla
        tax
        tya                     ; sets Z for the caller
        clc
        rts
@none:  clc
        rts
