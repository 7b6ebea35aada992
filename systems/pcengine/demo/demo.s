; The bundled PC Engine demo: a scrolling two-tile background, two sprites moved by
; pads 1 and 2 (through the multitap), and a looping PSG tune with a noise voice.
.include "pce.inc"

.segment "ZEROPAGE"
vsync:      .res 1
scroll:     .res 2
noteIndex:  .res 1
noteTimer:  .res 1
noiseTimer: .res 1
pad0:       .res 1
pad1:       .res 1
mapX:       .res 1
mapY:       .res 1
temp:       .res 1

.segment "BSS"
satbCopy:   .res 16

.segment "CODE"
reset:
    pce_start

    ; Video: 256 x 240, 64 x 32 map, both layers, vertical-blank interrupt.
    stz VCE_CTRL
    vreg $0A, $0202
    vreg $0B, $041F
    vreg $0C, $0F02
    vreg $0D, $00EF
    vreg $0E, $0004
    vreg $09, $0010
    vreg $07, $0000
    vreg $08, $0000
    vreg $0F, $0010          ; sprite table copied at every vertical blank
    vreg $13, $7F00

    ; Colours: 32 background entries from 0, 16 sprite entries from $100.
    stz VCE_ADDRLO
    stz VCE_ADDRHI
    tia bgColours, VCE_DATALO, 64
    lda #$00
    sta VCE_ADDRLO
    lda #$01
    sta VCE_ADDRHI
    tia spriteColours, VCE_DATALO, 32

    ; Two characters at $1000 (numbers $100, $101), one sprite cell at $2000 (cell $80).
    vreg $00, $1000
    st0 #$02
    tia tiles, VDC_LO, 64
    vreg $00, $2000
    st0 #$02
    tia spriteCell, VDC_LO, 128

    ; The map: a checkerboard of the two characters, palette 1 on every fourth row pair.
    vreg $00, $0000
    st0 #$02
    stz mapY
@row:
    stz mapX
@column:
    lda mapX
    eor mapY
    and #$01
    sta a:VDC_LO
    lda mapY
    and #$04
    beq :+
    lda #$11
    bra :++
:   lda #$01
:   sta a:VDC_HI
    inc mapX
    lda mapX
    cmp #64
    bne @column
    inc mapY
    lda mapY
    cmp #32
    bne @row

    ; Sprites start in the middle of the screen.
    tii initialSatb, satbCopy, 16

    ; Sound: channel 0 plays a square table, channel 5 noise hits.
    lda #$FF
    sta PSG_MASTER
    stz PSG_SELECT
    stz PSG_CTRL
    clx
:   lda squareWave, x
    sta PSG_DATA
    inx
    cpx #32
    bne :-
    lda #$FF
    sta PSG_BAL
    lda #5
    sta PSG_SELECT
    lda #$FF
    sta PSG_BAL
    lda #$9C
    sta PSG_NOISE
    stz noteIndex
    jsr startNote

    vreg $05, $00C8          ; background, sprites, vertical-blank interrupt
    lda #$05                 ; only the video interrupt
    sta IRQ_DISABLE
    cli

mainLoop:
    lda vsync
    beq mainLoop
    stz vsync

    ; Scroll one dot per frame.
    inc scroll
    bne :+
    inc scroll+1
:   st0 #$07
    lda scroll
    sta a:VDC_LO
    lda scroll+1
    and #$03
    sta a:VDC_HI

    jsr readPads
    ldx #0
    lda pad0
    jsr moveSprite
    ldx #8
    lda pad1
    jsr moveSprite

    ; Sprite table to VRAM $7F00; the vertical blank copies it to the sprite memory.
    vreg $00, $7F00
    st0 #$02
    tia satbCopy, VDC_LO, 16

    jsr music
    bra mainLoop

; Pads 1 and 2 through the multitap: pad0/pad1 = buttons << 4 | directions, active low.
readPads:
    lda #$03
    sta JOYPAD
    lda #$01
    sta JOYPAD
    lda JOYPAD
    and #$0F
    sta temp
    stz JOYPAD
    lda JOYPAD
    asl a
    asl a
    asl a
    asl a
    ora temp
    sta pad0
    lda #$01
    sta JOYPAD
    lda JOYPAD
    and #$0F
    sta temp
    stz JOYPAD
    lda JOYPAD
    asl a
    asl a
    asl a
    asl a
    ora temp
    sta pad1
    rts

; Moves the sprite at satbCopy + x by the pad in A (up bit 0, right 1, down 2, left 3,
; button I bit 4: next palette).
moveSprite:
    sta temp
    bbs0 temp, :+
    dec satbCopy, x
:   bbs2 temp, :+
    inc satbCopy, x
:   bbs1 temp, :+
    inc satbCopy+2, x
:   bbs3 temp, :+
    dec satbCopy+2, x
:   bbs4 temp, :+
    lda satbCopy+6, x
    eor #$01
    sta satbCopy+6, x
:   rts

; One step of the tune per frame; each note lasts 20 frames, odd notes bring a noise hit.
music:
    lda noiseTimer
    beq :+
    dec noiseTimer
    bne :+
    lda #5
    sta PSG_SELECT
    stz PSG_CTRL
:   dec noteTimer
    bne :+
    inc noteIndex
    lda noteIndex
    and #$0F
    sta noteIndex
    jsr startNote
:   rts

startNote:
    lda #20
    sta noteTimer
    stz PSG_SELECT
    lda noteIndex
    asl a
    tax
    lda notes, x
    sta PSG_FREQLO
    lda notes+1, x
    sta PSG_FREQHI
    lda #$9F
    sta PSG_CTRL
    lda noteIndex
    and #$01
    beq :+
    lda #5
    sta PSG_SELECT
    lda #$98
    sta PSG_CTRL
    lda #4
    sta noiseTimer
:   rts

vdcInterrupt:
    pha
    lda a:VDC_ADDR             ; status read acknowledges
    inc vsync
    pla
    rti

timerInterrupt:
    sta IRQ_STATUS
    rti

otherInterrupt:
    rti

.segment "RODATA"
; Periods: 3579545 / (32 x f); the first note is A4 (254: 440.4 Hz).
notes:
    .word 254, 213, 169, 127, 169, 213, 254, 285
    .word 320, 285, 254, 213, 190, 213, 254, 254
squareWave:
    .byte 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
bgColours:   ; GGGRRRBBB
    .word $0002, $01FF, $0038, $01C0, $0007, $0124, $00A4, $0092
    .word $0049, $01B6, $016D, $00DB, $0124, $0192, $0049, $01FF
    .word $0002, $01C7, $0007, $0038, $01C0, $00FF, $013F, $01F8
    .word $0092, $0124, $01B6, $0049, $016D, $00DB, $0092, $01FF
spriteColours:
    .word $0000, $01FF, $0038, $01C0, $0007, $01F8, $0092, $0124
    .word $0000, $003F, $01C7, $00FF, $0049, $016D, $0092, $01FF
tiles:
    ; character $100: bricks (planes 0/1 per row, then planes 2/3)
    .byte $FF,$00, $01,$FE, $01,$FE, $01,$FE, $FF,$00, $10,$EF, $10,$EF, $10,$EF
    .byte $00,$00, $00,$00, $FF,$00, $00,$00, $00,$00, $00,$FF, $00,$00, $00,$00
    ; character $101: diagonal stripes
    .byte $81,$42, $42,$24, $24,$18, $18,$81, $81,$42, $42,$24, $24,$18, $18,$81
    .byte $0F,$00, $1E,$00, $3C,$00, $78,$00, $F0,$00, $E1,$00, $C3,$00, $87,$00
spriteCell:
    ; plane 0: a ball
    .word $07E0, $1FF8, $3FFC, $7FFE, $7FFE, $FFFF, $FFFF, $FFFF
    .word $FFFF, $FFFF, $FFFF, $7FFE, $7FFE, $3FFC, $1FF8, $07E0
    ; plane 1: its highlight
    .word $0000, $0000, $0C00, $1E00, $1E00, $0C00, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    ; plane 2: a ring
    .word $07E0, $1818, $2004, $4002, $4002, $8001, $8001, $8001
    .word $8001, $8001, $8001, $4002, $4002, $2004, $1818, $07E0
    ; plane 3: empty
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
initialSatb:
    .word 64 + 100, 32 + 100, $80 << 1, $0080
    .word 64 + 120, 32 + 140, $80 << 1, $0081

.segment "VECTORS"
    .word otherInterrupt     ; $FFF6 IRQ2 / BRK
    .word vdcInterrupt       ; $FFF8 IRQ1
    .word timerInterrupt     ; $FFFA timer
    .word otherInterrupt     ; $FFFC NMI (unused)
    .word reset              ; $FFFE
