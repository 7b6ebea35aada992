; Direct (DDA) output paced by the timer: reload 6 gives an interrupt every
; 7 x 3,072 master clocks (998.7 Hz); each one toggles channel 1 between samples 31
; and 0, a square of 499.4 Hz.
.include "pce.inc"

.segment "ZEROPAGE"
level: .res 1

.segment "CODE"
reset:
    pce_start
    vdc_init
    lda #$FF
    sta PSG_MASTER
    lda #$01
    sta PSG_SELECT
    lda #$FF
    sta PSG_BAL
    lda #$DF                 ; on, direct, volume 31
    sta PSG_CTRL
    lda #6
    sta TIMER_CNT
    lda #$01
    sta TIMER_CTRL
    lda #$03                 ; the timer alone
    sta IRQ_DISABLE
    cli
@idle:
    bra @idle

timerInterrupt:
    pha
    sta IRQ_STATUS
    lda level
    eor #31
    sta level
    sta PSG_DATA
    pla
    rti

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, timerInterrupt, otherInterrupt, reset
