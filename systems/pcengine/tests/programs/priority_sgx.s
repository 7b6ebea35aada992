; SuperGrafx priority controller. The first controller's map shows, in every 8-dot
; tile, colour 1 of palette 0 (red) on the left four dots and nothing on the right;
; the second controller shows colour 1 of palette 1 (green) everywhere. Priority byte
; 1 = $31 with window 1 at 64 + 128: dots 0-127 show only the first controller, from
; dot 128 on both with the first in front.
.include "pce.inc"

VDC2_ADDR = $0010
VDC2_LO   = $0012
VDC2_HI   = $0013
VPC_PRIO0 = $0008
VPC_PRIO1 = $0009
VPC_WIN1L = $000A
VPC_WIN1H = $000B

.macro vreg2 reg, value
    lda #reg
    sta a:VDC2_ADDR
    lda #<(value)
    sta a:VDC2_LO
    lda #>(value)
    sta a:VDC2_HI
.endmacro

.segment "CODE"
reset:
    pce_start
    vdc_init
    vreg2 $0A, $0202
    vreg2 $0B, $041F
    vreg2 $0C, $0F02
    vreg2 $0D, $00EF
    vreg2 $0E, $0004
    vreg2 $09, $0000
    set_colour $000, $0007   ; blue backdrop
    set_colour $001, $0038   ; red
    set_colour $011, $01C0   ; green
    ; First controller: character $100 = left half colour 1; map all $0100.
    vreg $00, $1000
    st0 #$02
    ldx #8
:   st1 #$F0
    st2 #$00
    dex
    bne :-
    ldx #8
:   st1 #$00
    st2 #$00
    dex
    bne :-
    vreg $00, $0000
    st0 #$02
    ldy #4                   ; 32 x 32 entries
    clx
:   st1 #$00
    st2 #$01
    dex
    bne :-
    dey
    bne :-
    ; Second controller: character $100 solid colour 1; map all $1100 (palette 1).
    vreg2 $00, $1000
    lda #$02
    sta a:VDC2_ADDR
    ldx #8
:   lda #$FF
    sta a:VDC2_LO
    stz a:VDC2_HI
    dex
    bne :-
    ldx #8
:   stz a:VDC2_LO
    stz a:VDC2_HI
    dex
    bne :-
    vreg2 $00, $0000
    lda #$02
    sta a:VDC2_ADDR
    ldy #4
    clx
:   stz a:VDC2_LO
    lda #$11
    sta a:VDC2_HI
    dex
    bne :-
    dey
    bne :-
    lda #$31
    sta a:VPC_PRIO1
    lda #<(64 + 128)
    sta a:VPC_WIN1L
    lda #>(64 + 128)
    sta a:VPC_WIN1H
    vreg $05, $0080          ; backgrounds on
    vreg2 $05, $0080
    lda #$07
    sta IRQ_DISABLE
@idle:
    bra @idle

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
