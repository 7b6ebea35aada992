; Sprite limit and collisions: 17 narrow sprites on display lines 50-65, from X 32
; (dot 0) in steps of 15 dots, so each overlaps the next by one dot and the 17th
; would start at dot 240.
; Entry i uses colour 1 of palette i & 15. RESULTS collects the status bits over two
; frames (collision bit 0, overflow bit 1).
.include "pce.inc"

.segment "ZEROPAGE"
frames: .res 1

.segment "CODE"
reset:
    pce_start
    vdc_init
    set_colour $000, $0000
    ldx #$00
:   txa                      ; sprite palette i, colour 1: entry $101 + 16 i
    asl a
    asl a
    asl a
    asl a
    ora #$01
    sta VCE_ADDRLO
    lda #$01
    sta VCE_ADDRHI
    txa
    sta VCE_DATALO           ; a different colour per palette
    lda #$01
    sta VCE_DATAHI
    inx
    cpx #16
    bne :-
    ; A solid 16 x 16 cell at $2000 (cell $80): plane 0 all ones.
    vreg $00, $2000
    st0 #$02
    ldx #16
:   st1 #$FF
    st2 #$FF
    dex
    bne :-
    ldx #48
:   st1 #$00
    st2 #$00
    dex
    bne :-
    ; 17 entries of the sprite table at $7F00.
    vreg $00, $7F00
    st0 #$02
    ldx #0
@entry:
    lda #64 + 50
    sta a:VDC_LO
    stz a:VDC_HI
    lda xLow, x              ; X = 32 + 15 i: neighbours overlap by one dot
    sta a:VDC_LO
    lda xHigh, x
    sta a:VDC_HI
    st1 #$00                 ; cell $80
    st2 #$01
    txa
    and #$0F
    ora #$80                 ; in front
    sta a:VDC_LO
    stz a:VDC_HI
    inx
    cpx #17
    bne @entry
    ldx #64 - 17             ; the rest off screen (Y 0)
:   st1 #0
    st2 #0
    st1 #0
    st2 #0
    st1 #0
    st2 #0
    st1 #0
    st2 #0
    dex
    bne :-
    vreg $0F, $0010          ; sprite table at every vertical blank
    vreg $13, $7F00
    vreg $05, $0043          ; sprites, collision and overflow flags
    lda #$07
    sta IRQ_DISABLE
@poll:
    lda a:VDC_ADDR
    ora RESULTS
    sta RESULTS
    bra @poll

otherInterrupt:
    rti

.segment "RODATA"
xLow:
    .repeat 17, i
    .byte <(32 + 15 * i)
    .endrepeat
xHigh:
    .repeat 17, i
    .byte >(32 + 15 * i)
    .endrepeat

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
