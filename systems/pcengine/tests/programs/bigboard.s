; The 2.5 MiB board (the test pads this 8 KiB bank to 2.5 MiB and marks every bank):
; for each of the four selects (a write to bank 0 at $1FF0-$1FF3, here $FFF0-$FFF3)
; the first byte of bank $40 goes to RESULTS+n; a write to $FFEF then changes nothing
; (RESULTS+4, with select 3 still in place).
.include "pce.inc"

.segment "CODE"
reset:
    pce_start
    lda #$40
    tam #$04                 ; bank $40 at $4000
    clx
:   sta $FFF0, x
    lda $4000
    sta RESULTS, x
    inx
    cpx #4
    bne :-
    sta $FFEF
    lda $4000
    sta RESULTS+4
    lda #$5A
    sta RESULTS+5
@idle:
    bra @idle

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
