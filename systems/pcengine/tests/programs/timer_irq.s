; Timer and interrupt controller. With all requests disabled the timer line shows in
; bit 2 of $1403 and no interrupt is taken; writing $1403 clears it. Then, with only
; the timer enabled, the handler counts interrupts in RESULTS+4 (16 bits).
.include "pce.inc"

.segment "CODE"
reset:
    pce_start
    vdc_init
    lda #$07
    sta IRQ_DISABLE
    stz TIMER_CNT            ; reload 0: a request every 3,072 master clocks
    lda #$01
    sta TIMER_CTRL
    cli
@wait:
    lda IRQ_STATUS
    and #$04
    beq @wait
    sta RESULTS              ; 4: the line is up
    lda IRQ_DISABLE
    sta RESULTS+1            ; the disable bits read back in bits 0-2
    sta IRQ_STATUS           ; acknowledge
    lda IRQ_STATUS
    and #$04
    sta RESULTS+2            ; 0: cleared
    lda #$5A
    sta RESULTS+3            ; no interrupt was taken while disabled (the handler writes $EE)
    lda #$03                 ; the timer alone
    sta IRQ_DISABLE
@idle:
    bra @idle

timerInterrupt:
    sta IRQ_STATUS
    inc RESULTS+4
    bne :+
    inc RESULTS+5
:   lda #$EE
    sta RESULTS+6
    rti

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, timerInterrupt, otherInterrupt, reset
