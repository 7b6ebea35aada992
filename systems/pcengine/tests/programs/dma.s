; VRAM-to-VRAM and sprite-table DMA. 16 words at $1000 are copied to $3000 (LENR 15)
; and read back into RESULTS (32 bytes); RESULTS+32 holds the status bits seen when
; the transfer ended; the sprite table is taken from $7F00 once (DVSSR), and
; RESULTS+33 holds the status bits of the following vertical blank.
.include "pce.inc"

.segment "CODE"
reset:
    pce_start
    vdc_init
    vreg $00, $1000
    st0 #$02
    tia source, VDC_LO, 32
    vreg $00, $7F00          ; sprite entry 0
    st0 #$02
    tia satbEntry, VDC_LO, 8
    vreg $0F, $0003          ; both end-of-transfer flags, addresses counting up
    vreg $10, $1000
    vreg $11, $3000
    vreg $12, $000F          ; starts the transfer
@vram:
    lda a:VDC_ADDR
    bit #$10
    beq @vram
    sta RESULTS+32
    vreg $01, $3000
    st0 #$02
    clx
:   lda a:VDC_LO
    sta RESULTS, x
    inx
    lda a:VDC_HI
    sta RESULTS, x
    inx
    cpx #32
    bne :-
    vreg $13, $7F00
@satb:
    lda a:VDC_ADDR
    bit #$08
    beq @satb
    sta RESULTS+33
@idle:
    bra @idle

otherInterrupt:
    rti

.segment "RODATA"
source:
    .word $1111, $2222, $3333, $4444, $5555, $6666, $7777, $8888
    .word $9999, $AAAA, $BBBB, $CCCC, $DDDD, $EEEE, $F00F, $0FF0
satbEntry:
    .word $0123, $0045, $0200, $1181

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
