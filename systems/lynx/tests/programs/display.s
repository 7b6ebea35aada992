; The display: a picture at $C000 of diagonal bands in all sixteen pens and a palette of
; sixteen colours; the homebrew preset runs the display timers.
        .setcpu "65C02"
        .include "lynx.inc"
ptr = $80
        .segment "STARTUP"
start:  sei
        cld
        ldx #$FF
        txs
        ldx #15
pal:    txa
        sta GREEN0,x
        asl
        asl
        asl
        asl
        ora #$03
        eor #$F0
        sta BLUERED0,x
        dex
        bpl pal
        stz ptr
        lda #$C0
        sta ptr+1
        ldx #102                ; lines
        ldy #0
line:   phx
        txa
        ldx #80
        ldy #0
byte:   sta (ptr),y
        inc a
        iny
        dex
        bne byte
        clc
        lda ptr
        adc #80
        sta ptr
        bcc :+
        inc ptr+1
:       plx
        dex
        bne line
        stz DISPADRL
        lda #$C0
        sta DISPADRH
        finish
