; The bundled Super NES demo: mode 1 with two backgrounds (a checkerboard and a
; scrolling diagonal), a sprite the pad moves, and after half a second an SPC700 tune
; (driver and BRR sample uploaded through the boot protocol, two voices, echo on).
.p816
.smart +
.macpack longbranch

spriteX    = $10
spriteY    = $11
scroll     = $12
frameCount = $14
pad        = $16
soundOn    = $18

.segment "HEADER"
    .byte "VANTILE DEMO         "     ; 21-byte title
    .byte $20, $00, $08, $00, $01, $00, $00
    .word $5555, $AAAA

.segment "VECTORS"
    .word 0, 0, 0, 0, 0, Nmi, 0, Irq
    .word 0, 0, 0, 0, 0, Nmi, Reset, Irq

.segment "CODE"
Reset:
    sei
    clc
    xce
    rep #$38
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100
    stz $4200
    ; clear the variables
    rep #$20
    stz frameCount
    stz pad
    sep #$20
    stz soundOn
    stz scroll
    lda #120
    sta spriteX
    lda #100
    sta spriteY

    lda #$01                ; mode 1
    sta $2105
    lda #$10                ; BG1 map at $1000
    sta $2107
    lda #$14                ; BG2 map at $1400
    sta $2108
    stz $210B               ; BG1/BG2 characters at 0
    lda #$02                ; sprites at $4000, 8x8 and 16x16
    sta $2101

    stz $2121               ; background palettes
    ldx #0
:   lda bgPalette,x
    sta $2122
    inx
    cpx #bgPaletteEnd - bgPalette
    bne :-
    lda #128                ; sprite palette 0
    sta $2121
    ldx #0
:   lda objPalette,x
    sta $2122
    inx
    cpx #objPaletteEnd - objPalette
    bne :-

    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    ldx #0
:   lda tiles,x
    sta $2118
    inx
    lda tiles,x
    sta $2119
    inx
    cpx #tilesEnd - tiles
    bne :-
    ldx #$4000
    stx $2116
    ldx #0
:   lda spriteTile,x
    sta $2118
    inx
    lda spriteTile,x
    sta $2119
    inx
    cpx #spriteTileEnd - spriteTile
    bne :-

    rep #$30
    ldx #$1000              ; BG1: checkerboard of tiles 1 and 2
    stx $2116
    ldy #0
:   tya
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    sta $20
    tya
    eor $20
    and #1
    inc a
    sta $2118
    iny
    cpy #1024
    bne :-
    ldx #$1400              ; BG2: a diagonal of tile 3, palette 1, in front
    stx $2116
    ldy #0
@map2:
    tya
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    and #7
    sta $20
    tya
    and #7
    cmp $20
    bne @empty
    lda #$2403
    bra @store
@empty:
    lda #0
@store:
    sta $2118
    iny
    cpy #1024
    bne @map2

    sep #$20
    stz $2102               ; every sprite but the first below the picture
    stz $2103
    ldx #0
:   lda #0
    sta $2104
    lda #$F0
    sta $2104
    lda #0
    sta $2104
    sta $2104
    inx
    cpx #128
    bne :-
    ldx #0
:   stz $2104
    inx
    cpx #32
    bne :-

    lda #$13                ; BG1, BG2 and sprites on the main screen
    sta $212C
    lda #$0F
    sta $2100
    lda #$81                ; NMI and the automatic joypad read
    sta $4200

MainLoop:
    wai
    lda soundOn
    bne MainLoop
    rep #$20
    lda frameCount
    cmp #30
    sep #$20
    bcc MainLoop
    jsr UploadSound
    lda #1
    sta soundOn
    bra MainLoop

Nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda $4210
@readStart:                 ; the automatic read starts a little after the NMI
    lda $4212
    lsr a
    bcc @readStart
@readEnd:
    lda $4212
    lsr a
    bcs @readEnd
    rep #$20
    lda $4218
    sta pad
    sep #$20
    lda pad+1
    bit #$01                ; Right
    beq :+
    inc spriteX
:   bit #$02                ; Left
    beq :+
    dec spriteX
:   bit #$04                ; Down
    beq :+
    inc spriteY
:   bit #$08                ; Up
    beq :+
    dec spriteY
:   stz $2102
    stz $2103
    lda spriteX
    sta $2104
    lda spriteY
    sta $2104
    stz $2104
    lda #$30
    sta $2104
    lda scroll
    sta $210F
    stz $210F
    inc scroll
    rep #$30
    inc frameCount
    ply
    plx
    pla
Irq:
    rti

; Sends the sound driver through the boot protocol and starts it at $0200.
UploadSound:
    php
    sep #$20
    rep #$10
:   lda $2140
    cmp #$AA
    bne :-
    lda $2141
    cmp #$BB
    bne :-
    stz $2142
    lda #$02
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
:   cmp $2140
    bne :-
    ldx #0
@byte:
    lda spcDriver,x
    sta $2141
    txa
    sta $2140
:   cmp $2140
    bne :-
    inx
    cpx #spcDriverEnd - spcDriver
    bne @byte
    stz $2142
    lda #$02
    sta $2143
    stz $2141
    txa
    inc a
    inc a
    sta $2140
:   cmp $2140
    bne :-
    plp
    rts

.segment "RODATA"
bgPalette:
    .word $2800, $7FFF, $4A52, $1CE7, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $03FF, $001F, $7C00
bgPaletteEnd:
objPalette:
    .word $0000, $03E0, $7FE0, $001F
objPaletteEnd:

; 4 bits per pixel: rows of planes 0-1, then rows of planes 2-3.
tiles:
    .res 32, 0                                          ; tile 0: empty
    .byte $FF,$00, $FF,$00, $FF,$00, $FF,$00, $FF,$00, $FF,$00, $FF,$00, $FF,$00
    .res 16, 0                                          ; tile 1: colour 1
    .byte $00,$FF, $00,$FF, $00,$FF, $00,$FF, $00,$FF, $00,$FF, $00,$FF, $00,$FF
    .res 16, 0                                          ; tile 2: colour 2
    .byte $3C,$3C, $7E,$42, $FF,$81, $FF,$81, $FF,$81, $FF,$81, $7E,$42, $3C,$3C
    .res 16, 0                                          ; tile 3: a ring, colours 1 and 3
tilesEnd:
spriteTile:
    .byte $18,$00, $3C,$18, $7E,$3C, $FF,$7E, $FF,$7E, $7E,$3C, $3C,$18, $18,$00
    .res 16, 0
spriteTileEnd:

; The SPC700 driver, loaded at $0200: programs the S-DSP from a table, then plays an
; eight-note loop on voice 0 over a drone on voice 1, paced by timer 0.
.define SPC(label) ($0200 + (label) - spcDriver)
.macro REL target
    .byte <((target) - (* + 1))
.endmacro

spcDriver:
    .byte $CD, $00                      ; MOV X,#0
@setup:
    .byte $F5, <SPC(dspTable), >SPC(dspTable)   ; MOV A,!dspTable+X
    .byte $68, $FF                      ; CMP A,#$FF
    .byte $F0
    REL @melodyStart                    ; BEQ
    .byte $C4, $F2                      ; MOV $F2,A
    .byte $3D                           ; INC X
    .byte $F5, <SPC(dspTable), >SPC(dspTable)   ; MOV A,!dspTable+X
    .byte $C4, $F3                      ; MOV $F3,A
    .byte $3D                           ; INC X
    .byte $2F
    REL @setup                          ; BRA
@melodyStart:
    .byte $8F, $80, $FA                 ; MOV $FA,#128  (timer 0: 62.5 Hz)
    .byte $8F, $01, $F1                 ; MOV $F1,#1
    .byte $8D, $00                      ; MOV Y,#0
@next:
    .byte $CD, $0C                      ; MOV X,#12
@wait:
    .byte $E4, $FD                      ; MOV A,$FD
    .byte $F0
    REL @wait                           ; BEQ
    .byte $1D                           ; DEC X
    .byte $D0
    REL @wait                           ; BNE
    .byte $F6, <SPC(melody), >SPC(melody)       ; MOV A,!melody+Y
    .byte $8F, $02, $F2                 ; MOV $F2,#$02
    .byte $C4, $F3                      ; MOV $F3,A
    .byte $8F, $4C, $F2                 ; MOV $F2,#$4C
    .byte $8F, $01, $F3                 ; MOV $F3,#1  (key on voice 0)
    .byte $FC                           ; INC Y
    .byte $DD                           ; MOV A,Y
    .byte $28, $07                      ; AND A,#7
    .byte $FD                           ; MOV Y,A
    .byte $2F
    REL @next                           ; BRA
dspTable:
    .byte $6C, $20                      ; flags: out of reset, unmuted, echo writes off for now
    .byte $0C, $50, $1C, $50            ; main volume
    .byte $5D, $03                      ; directory at $0300
    .byte $00, $30, $01, $30            ; voice 0 volume
    .byte $02, $60, $03, $03            ; voice 0 pitch $0360
    .byte $04, $00, $05, $8F, $06, $E0  ; voice 0: sample 0, attack 15, sustain level 7
    .byte $10, $20, $11, $20            ; voice 1 volume
    .byte $12, $40, $13, $02            ; voice 1 pitch $0240
    .byte $14, $00, $15, $8E, $16, $E0
    .byte $6D, $60, $7D, $02            ; echo buffer at $6000, 4 KB
    .byte $0D, $40, $2C, $28, $3C, $28  ; feedback, echo volume
    .byte $0F, $7F, $1F, $00, $2F, $00, $3F, $00, $4F, $00, $5F, $00, $6F, $00, $7F, $00
    .byte $4D, $03                      ; echo on both voices
    .byte $6C, $00                      ; echo writes on
    .byte $4C, $03                      ; key on both voices
    .byte $FF
melody:
    .byte $60, $6C, $79, $80, $90, $80, $79, $6C
    .res spcDriver + $100 - *, 0
spcDirectory:                           ; $0300: sample 0 starts and loops at $0304
    .word $0304, $0304
spcSample:                              ; one looping BRR block: a square wave
    .byte $B3, $77, $77, $77, $77, $99, $99, $99, $99
spcDriverEnd:
