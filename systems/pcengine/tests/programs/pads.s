; Pads through the multitap: every frame the five ports are read the usual way
; (directions with SEL high, then buttons with SEL low) into RESULTS..RESULTS+9, and
; one more rising edge into RESULTS+10; then without CLR into RESULTS+11.
.include "pce.inc"

.segment "CODE"
reset:
    pce_start
    vdc_init
    lda #$07
    sta IRQ_DISABLE
@frame:
    lda #$03
    sta JOYPAD
    lda #$01
    sta JOYPAD
    clx
@port:
    lda #$01
    sta JOYPAD
    lda JOYPAD
    sta RESULTS, x
    inx
    stz JOYPAD
    lda JOYPAD
    sta RESULTS, x
    inx
    cpx #10
    bne @port
    lda #$01
    sta JOYPAD
    lda JOYPAD
    sta RESULTS+10
    stz JOYPAD
    bra @frame

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
