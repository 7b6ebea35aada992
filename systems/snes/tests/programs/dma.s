; DMA and HDMA: ROM to WRAM through $2180, a VRAM round trip through $2118/$2139,
; WRAM-to-WRAM through the port moving nothing, and an HDMA table over a frame.
.include "common.inc"

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

Main:
    sep #$20
    rep #$10
    ; 1. 16 bytes of ROM to $7E:1000 through the WRAM port
    ldx #$1000
    stx $2181
    stz $2183
    stz $4300
    lda #$80
    sta $4301
    ldx #table
    stx $4302
    stz $4304
    ldx #16
    stx $4305
    lda #$01
    sta $420B
    ldx #0
check1:
    lda $1000,x
    cmp table,x
    jne fail1
    inx
    cpx #16
    bne check1

    ; 2. 16 bytes to VRAM (mode 1, $2118/$2119) and back into $7E:1100 (B to A, $2139/$213A)
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4310
    lda #$18
    sta $4311
    ldx #table
    stx $4312
    stz $4314
    ldx #16
    stx $4315
    lda #$02
    sta $420B
    ldx #$0000
    stx $2116
    lda $213A               ; the first word comes twice after an address write
    lda #$81
    sta $4310
    lda #$39
    sta $4311
    ldx #$1100
    stx $4312
    lda #$7E
    sta $4314
    ldx #16
    stx $4315
    lda #$02
    sta $420B
    ldx #0
check2:
    lda $1100,x
    cmp table,x
    jne fail2
    inx
    cpx #16
    bne check2

    ; 3. WRAM to the WRAM port: nothing is written
    lda #$AA
    sta $1300
    ldx #$1300
    stx $2181
    stz $2183
    stz $4320
    lda #$80
    sta $4321
    ldx #$1400
    stx $4322
    lda #$7E
    sta $4324
    ldx #1
    stx $4325
    lda #$04
    sta $420B
    lda $1300
    cmp #$AA
    jne fail3

    ; 4. HDMA to $2180 over one frame: $11 once (5 lines), then $21 $22 $23 (repeat, 3 lines)
    ldx #$1500
    stx $2181
    stz $2183
    stz $4330
    lda #$80
    sta $4331
    ldx #hdmaTable
    stx $4332
    stz $4334
vblank1:
    lda $4212
    bpl vblank1
    lda #$08
    sta $420C
active:
    lda $4212
    bmi active
vblank2:
    lda $4212
    bpl vblank2
    stz $420C
    ldx #0
check4:
    lda $1500,x
    cmp hdmaExpected,x
    jne fail4
    inx
    cpx #5
    bne check4
    FINISH 1, passText
fail1:
    FINISH 2, text1
fail2:
    FINISH 3, text2
fail3:
    FINISH 4, text3
fail4:
    FINISH 5, text4

.segment "RODATA"
table:        .byte $01, $23, $45, $67, $89, $AB, $CD, $EF, $FE, $DC, $BA, $98, $76, $54, $32, $10
hdmaTable:    .byte $05, $11, $83, $21, $22, $23, $00
hdmaExpected: .byte $11, $21, $22, $23, $55
passText: .byte "dma: WRAM port, VRAM round trip, WRAM-to-WRAM refused, HDMA table over a frame", 0
text1:    .byte "dma: ROM to WRAM port wrong", 0
text2:    .byte "dma: VRAM round trip wrong", 0
text3:    .byte "dma: WRAM to WRAM port wrote a byte", 0
text4:    .byte "dma: HDMA bytes wrong", 0
