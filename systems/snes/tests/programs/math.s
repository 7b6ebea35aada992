; The multiplier and divider through the bus: a product 8 cycles after $4203, a quotient
; and remainder 16 cycles after $4206, and division by zero.
.include "common.inc"

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

Main:
    sep #$20
    rep #$10
    lda #$FF
    sta $4202
    sta $4203
    nop                 ; 2 cycles each: 8 bus cycles pass well within these
    nop
    nop
    nop
    rep #$20
    lda $4216
    cmp #$FE01
    jne failProduct
    lda $4214           ; the multiplier leaves the first operand shifted out
    sep #$20
    rep #$20
    lda #$1234
    sta $4204
    sep #$20
    lda #$10
    sta $4206
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    rep #$20
    lda $4214
    cmp #$0123
    jne failQuotient
    lda $4216
    cmp #$0004
    jne failQuotient
    lda #$1234
    sta $4204
    sep #$20
    stz $4206
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    rep #$20
    lda $4214
    cmp #$FFFF
    jne failZero
    lda $4216
    cmp #$1234
    jne failZero
    FINISH 1, passText
failProduct:
    FINISH 2, productText
failQuotient:
    FINISH 3, quotientText
failZero:
    FINISH 4, zeroText

.segment "RODATA"
passText:     .byte "math: product, quotient and division by zero OK", 0
productText:  .byte "math: $FF x $FF did not read $FE01", 0
quotientText: .byte "math: $1234 / $10 did not give $0123 rest 4", 0
zeroText:     .byte "math: $1234 / 0 did not give $FFFF rest $1234", 0
