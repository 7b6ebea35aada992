; Vantile's own NES demo: a scrolling starfield over hills and bricks, a bouncing
; ball, a tune on the first pulse and the triangle channels, and a face that the
; controller's d-pad moves (A changes its colours). Mapper 0, 16 KB + 8 KB.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
JOYPAD1   = $4016
FRAMECTR  = $4017

OAMBUF    = $0200               ; shadow sprite table copied by DMA every frame

BUTTON_A     = $80
BUTTON_UP    = $08
BUTTON_DOWN  = $04
BUTTON_LEFT  = $02
BUTTON_RIGHT = $01

NOTE_FRAMES = 12                ; frames per step of the tune

TILE_STAR   = 1
TILE_BRICK  = 2
TILE_CHECK  = 3
TILE_GROUND = 4
TILE_TITLE  = 5                 ; V A N T I L E follow
TILE_FACE   = $10
TILE_BALL   = $11

.segment "HEADER"
    .byte "NES", $1A
    .byte 1                     ; 16 KB program ROM
    .byte 1                     ; 8 KB pattern ROM
    .byte $01                   ; mapper 0, vertical mirroring (side-by-side nametables)
    .byte $00
    .res 8, 0

.segment "ZEROPAGE"
frame:      .res 1
nmiDone:    .res 1
scrollX:    .res 1
scrollPage: .res 1              ; which nametable the scroll starts in
pad:        .res 1
padBefore:  .res 1
faceX:      .res 1
faceY:      .res 1
facePalette:.res 1
ballX:      .res 1
ballY:      .res 1
ballDX:     .res 1
ballDY:     .res 1
noteTimer:  .res 1
notePos:    .res 1
row:        .res 1
col:        .res 1
rowSeed:    .res 1
rowKind:    .res 1

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx FRAMECTR                ; no frame interrupt
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1

    lda #0
    tax
@clear:
    sta $0000,x
    sta $0100,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
    lda #$FF                    ; every sprite below the picture
@hide:
    sta OAMBUF,x
    inx
    bne @hide

@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr loadPalette
    lda #$20
    jsr fillNametable
    lda #$24
    jsr fillNametable
    lda #$21                    ; the title in both tables, so it scrolls by twice a lap
    jsr drawTitle
    lda #$25
    jsr drawTitle

    lda #120
    sta faceX
    lda #150
    sta faceY
    lda #40
    sta ballX
    lda #60
    sta ballY
    lda #1
    sta ballDX
    sta ballDY
    sta noteTimer

    lda #$05                    ; pulse 1 and triangle
    sta $4015
    lda #$FF                    ; triangle: linear counter held, length halted
    sta $4008
    lda #$08                    ; pulse sweep off, negate set so no target mutes it
    sta $4001

    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80                    ; NMI on
    sta PPUCTRL
    lda #$1E                    ; background and sprites, no clipping
    sta PPUMASK

mainLoop:
    lda nmiDone
    beq mainLoop
    lda #0
    sta nmiDone
    jsr readPad
    jsr moveFace
    jsr moveBall
    jsr playTune
    jsr buildSprites
    jmp mainLoop

; --- Frame work ------------------------------------------------------------------

readPad:
    lda pad
    sta padBefore
    lda #1
    sta JOYPAD1
    lda #0
    sta JOYPAD1
    ldx #8
@bit:
    lda JOYPAD1
    lsr a
    rol pad
    dex
    bne @bit
    rts

moveFace:
    lda pad
    and #BUTTON_UP
    beq @notUp
    lda faceY
    cmp #24
    bcc @notUp
    dec faceY
@notUp:
    lda pad
    and #BUTTON_DOWN
    beq @notDown
    lda faceY
    cmp #206
    bcs @notDown
    inc faceY
@notDown:
    lda pad
    and #BUTTON_LEFT
    beq @notLeft
    lda faceX
    cmp #9
    bcc @notLeft
    dec faceX
@notLeft:
    lda pad
    and #BUTTON_RIGHT
    beq @notRight
    lda faceX
    cmp #240
    bcs @notRight
    inc faceX
@notRight:
    lda padBefore               ; A pressed this frame: next colours
    eor #$FF
    and pad
    and #BUTTON_A
    beq @done
    lda facePalette
    eor #$02
    sta facePalette
@done:
    rts

moveBall:
    lda ballX
    clc
    adc ballDX
    sta ballX
    cmp #8
    bcc @bounceX
    cmp #241
    bcc @yPart
@bounceX:
    lda #0
    sec
    sbc ballDX
    sta ballDX
@yPart:
    lda ballY
    clc
    adc ballDY
    sta ballY
    cmp #24
    bcc @bounceY
    cmp #200
    bcc @done
@bounceY:
    lda #0
    sec
    sbc ballDY
    sta ballDY
@done:
    rts

buildSprites:
    lda faceY
    sta OAMBUF+0
    lda #TILE_FACE
    sta OAMBUF+1
    lda facePalette
    sta OAMBUF+2
    lda faceX
    sta OAMBUF+3
    lda ballY
    sta OAMBUF+4
    lda #TILE_BALL
    sta OAMBUF+5
    lda #1
    sta OAMBUF+6
    lda ballX
    sta OAMBUF+7
    rts

; One step of the tune every NOTE_FRAMES frames: a plucked pulse melody over a
; triangle bass line.
playTune:
    dec noteTimer
    bne @done
    lda #NOTE_FRAMES
    sta noteTimer
    lda notePos
    asl a
    tay
    lda melody+1,y
    ora melody,y
    beq @bass                   ; a rest: the last note fades out
    lda #$86                    ; duty 50%, decaying envelope of period 6
    sta $4000
    lda melody,y
    sta $4002
    lda melody+1,y
    ora #$08
    sta $4003
@bass:
    lda bass,y
    sta $400A
    lda bass+1,y
    ora #$08
    sta $400B
    lda notePos
    clc
    adc #1
    and #15
    sta notePos
@done:
    rts

; --- Set-up ------------------------------------------------------------------------

loadPalette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@next:
    lda palette,x
    sta PPUDATA
    inx
    cpx #32
    bne @next
    rts

; A = high byte of the nametable ($20 or $24). Stars above, then a checkered hill,
; bricks and ground; the star field differs per table.
fillNametable:
    bit PPUSTATUS
    sta PPUADDR
    tax
    lda #0
    sta PPUADDR
    stx rowSeed
    lda #0
    sta row
@row:
    ldx row
    lda rowKinds,x
    sta rowKind
    lda rowSeed
    clc
    adc #11
    sta rowSeed
    lda #0
    sta col
@col:
    lda rowKind
    bne @notSky
    lda col
    clc
    adc rowSeed
    and #15
    cmp #3
    bne @blank
    lda #TILE_STAR
    bne @put
@blank:
    lda #0
    beq @put
@notSky:
@put:
    sta PPUDATA
    inc col
    lda col
    cmp #32
    bne @col
    inc row
    lda row
    cmp #30
    bne @row
    ldx #0                      ; attributes: sky palette 0, hill 2, bricks and ground 1
@attr:
    lda #0
    cpx #40
    bcc @putAttr
    lda #$AA
    cpx #48
    bcc @putAttr
    lda #$55
@putAttr:
    sta PPUDATA
    inx
    cpx #64
    bne @attr
    rts

; A = high byte of the title's row in its nametable.
drawTitle:
    bit PPUSTATUS
    sta PPUADDR
    lda #$0C
    sta PPUADDR
    ldx #0
@letter:
    txa
    clc
    adc #TILE_TITLE
    sta PPUDATA
    inx
    cpx #7
    bne @letter
    rts

; --- Interrupts ----------------------------------------------------------------------

nmi:
    pha
    txa
    pha
    tya
    pha
    lda #0
    sta OAMADDR
    lda #>OAMBUF
    sta OAMDMA

    inc frame
    lda frame                   ; every 8 frames the stars change colour
    and #7
    bne @scroll
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$01
    sta PPUADDR
    lda frame
    lsr a
    lsr a
    lsr a
    and #3
    tax
    lda starColours,x
    sta PPUDATA

@scroll:
    inc scrollX
    bne @sameTable
    lda scrollPage
    eor #1
    sta scrollPage
@sameTable:
    bit PPUSTATUS
    lda scrollX
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda #$80
    ora scrollPage
    sta PPUCTRL

    lda #1
    sta nmiDone
    pla
    tay
    pla
    tax
    pla
irq:
    rti

; --- Data ---------------------------------------------------------------------------

.segment "RODATA"

palette:
    .byte $0F, $30, $21, $11,  $0F, $17, $27, $07,  $0F, $2A, $1A, $0A,  $0F, $28, $18, $08
    .byte $0F, $16, $27, $30,  $0F, $2A, $1A, $30,  $0F, $12, $22, $30,  $0F, $2A, $1A, $30

starColours:
    .byte $30, $31, $21, $31

; Row kinds: 0 sky, else the tile used for the whole row.
rowKinds:
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte TILE_CHECK, TILE_CHECK, TILE_CHECK, TILE_CHECK
    .byte TILE_BRICK, TILE_BRICK, TILE_BRICK, TILE_BRICK
    .byte TILE_GROUND, TILE_GROUND

; Pulse periods: clock / (16 f) - 1; 0 is a rest.
C5 = 213
D5 = 189
E5 = 169
F5 = 159
G5 = 142
A5 = 126
B4 = 225
melody:
    .word C5, E5, G5, E5,  F5, A5, G5, E5,  D5, F5, E5, C5,  D5, B4, C5, 0

; Triangle periods: clock / (32 f) - 1.
C3 = 427
F2 = 640
G2 = 570
bass:
    .word C3, C3, C3, C3,  F2, F2, C3, C3,  G2, G2, C3, C3,  G2, G2, C3, C3

.segment "VECTORS"
    .word nmi, reset, irq

; --- Pattern table ---------------------------------------------------------------------
; Each tile: eight rows of the low bit plane, then eight of the high one.

.segment "CHARS"
    .res 16, 0                                           ; 0 blank
    .byte $00, $10, $10, $7C, $10, $10, $00, $00         ; 1 star
    .res 8, 0
    .byte $00, $7F, $7F, $7F, $00, $F7, $F7, $F7         ; 2 brick
    .res 8, $FF
    .byte $F0, $F0, $F0, $F0, $0F, $0F, $0F, $0F         ; 3 checker
    .byte $0F, $0F, $0F, $0F, $F0, $F0, $F0, $F0
    .res 16, $FF                                         ; 4 ground
    .byte $C6, $C6, $C6, $C6, $6C, $38, $10, $00         ; 5 V
    .res 8, 0
    .byte $38, $6C, $C6, $FE, $C6, $C6, $C6, $00         ; 6 A
    .res 8, 0
    .byte $C6, $E6, $F6, $DE, $CE, $C6, $C6, $00         ; 7 N
    .res 8, 0
    .byte $FE, $38, $38, $38, $38, $38, $38, $00         ; 8 T
    .res 8, 0
    .byte $7C, $38, $38, $38, $38, $38, $7C, $00         ; 9 I
    .res 8, 0
    .byte $E0, $E0, $E0, $E0, $E0, $E0, $FE, $00         ; 10 L
    .res 8, 0
    .byte $FE, $E0, $E0, $FC, $E0, $E0, $FE, $00         ; 11 E
    .res 8, 0
    .res 4 * 16, 0                                       ; 12-15 unused
    .byte $3C, $7E, $DB, $FF, $FF, $DB, $66, $3C         ; $10 face
    .byte $3C, $42, $A5, $81, $81, $A5, $99, $42
    .byte $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C         ; $11 ball
    .byte $00, $18, $3C, $3C, $18, $00, $00, $00
