; Suzy's multiplier and divider: unsigned, signed, accumulate, division by zero.
        .setcpu "65C02"
        .include "lynx.inc"
        .segment "STARTUP"
start:  sei
        cld
        ldx #$FF
        txs
        ; 0x1234 * 0x0010 unsigned -> product 0x00012340
        stz SPRSYS
        lda #$34
        sta MATHD
        lda #$12
        sta MATHC
        lda #$10
        sta MATHB
        stz MATHA
        ldx #0
        jsr product
        ; signed: -2 * 3 -> 0xFFFFFFFA
        lda #$80
        sta SPRSYS
        lda #$FE
        sta MATHD
        lda #$FF
        sta MATHC
        lda #3
        sta MATHB
        stz MATHA
        jsr product
        ; accumulate: 3*4 twice from 0 -> 24
        lda #$40
        sta SPRSYS
        stz MATHM
        stz MATHK
        lda #3
        sta MATHD
        stz MATHC
        lda #4
        sta MATHB
        stz MATHA
        stz MATHA
        lda MATHM
        sta RESULT,x
        inx
        ; 100 / 7 -> quotient 14, remainder 2
        stz SPRSYS
        lda #7
        sta MATHP
        stz MATHN
        lda #100
        sta MATHH
        stz MATHF
        stz MATHE
        lda MATHD
        sta RESULT,x
        inx
        lda MATHM
        sta RESULT,x
        inx
        ; division by zero: quotient all ones, remainder 0, status bit 6
        stz MATHP
        stz MATHN
        lda #100
        sta MATHH
        stz MATHF
        stz MATHE
        lda MATHD
        sta RESULT,x
        inx
        lda SPRSYS
        and #$40
        sta RESULT,x
        inx
        finish

product: lda MATHH
        sta RESULT,x
        inx
        lda MATHG
        sta RESULT,x
        inx
        lda MATHF
        sta RESULT,x
        inx
        lda MATHE
        sta RESULT,x
        inx
        rts
