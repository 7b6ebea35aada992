; A DMA/HDMA-heavy load for the benchmark: three HDMA channels rewrite the BG1 scroll,
; the brightness and the backdrop colour on every line, and each vertical blank copies
; 4 KB into VRAM. Runs for ever; no result byte.
.include "common.inc"

.segment "CODE"
NmiHandler:
    sep #$20
    rep #$10
    lda $4210
    lda #$80
    sta $2115
    ldx #$2000
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$8000
    stx $4302
    stz $4304
    ldx #$1000
    stx $4305
    lda #$01
    sta $420B
IrqHandler:
    rti

Main:
    sep #$20
    rep #$10
    lda #$01
    sta $2105
    lda #$10
    sta $2107
    lda #$01
    sta $212C
    ; HDMA 1: BG1 horizontal scroll, two bytes to $210D
    lda #$02
    sta $4310
    lda #$0D
    sta $4311
    ldx #scrollTable
    stx $4312
    stz $4314
    ; HDMA 2: brightness
    stz $4320
    stz $4321
    ldx #brightnessTable
    stx $4322
    stz $4324
    ; HDMA 3: backdrop colour through $2121/$2122
    lda #$03
    sta $4330
    lda #$21
    sta $4331
    ldx #colourTable
    stx $4332
    stz $4334
vblank:
    lda $4212
    bpl vblank
    lda #$0E
    sta $420C
    lda #$0F
    sta $2100
    lda #$80
    sta $4200
loop:
    wai
    bra loop

.segment "RODATA"
scrollTable:
.repeat 224, i
    .byte $01, <(i * 2), >(i * 2)
.endrepeat
    .byte 0
brightnessTable:
.repeat 224, i
    .byte $01, (i & 7) + 8
.endrepeat
    .byte 0
colourTable:
.repeat 224, i
    .byte $01, 0, 0, <(i * 33), >(i * 33) & $7F
.endrepeat
    .byte 0
