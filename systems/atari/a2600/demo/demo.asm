; Vantile 2600 demo: an asymmetric playfield, two players steered by the joysticks
; and a two-voice tune. 4 KB, assembled with dasm (-f3).
        processor 6502

VSYNC   = $00
VBLANK  = $01
WSYNC   = $02
NUSIZ0  = $04
NUSIZ1  = $05
COLUP0  = $06
COLUP1  = $07
COLUPF  = $08
COLUBK  = $09
CTRLPF  = $0A
PF0     = $0D
PF1     = $0E
PF2     = $0F
RESP0   = $10
AUDC0   = $15
AUDC1   = $16
AUDF0   = $17
AUDF1   = $18
AUDV0   = $19
AUDV1   = $1A
GRP0    = $1B
GRP1    = $1C
HMP0    = $20
HMOVE   = $2A
HMCLR   = $2B
SWCHA   = $280
INTIM   = $284
TIM64T  = $296

BANDS   = 96            ; two-line kernel: 96 bands of 2 lines
HEIGHT  = 8

        seg.u vars
        org $80
p0x     ds 1
p1x     ds 1
p0y     ds 1            ; top band of each player
p1y     ds 1
p0cnt   ds 1
p1cnt   ds 1
p0ptr   ds 2
p1ptr   ds 2
gfx0    ds 1
gfx1    ds 1
frame   ds 1
note    ds 1
tick    ds 1

        seg code
        org $F000
Start:
        sei
        cld
        ldx #0
        txa
Clear:  dex
        txs
        pha
        bne Clear       ; clears $00-$FF (TIA and RAM), leaves S = $FF

        lda #40
        sta p0x
        lda #110
        sta p1x
        lda #30
        sta p0y
        lda #60
        sta p1y
        lda #$1E
        sta COLUP0
        lda #$86
        sta COLUP1
        lda #$C4
        sta COLUPF
        lda #$02
        sta COLUBK
        lda #4
        sta AUDC0
        lda #12
        sta AUDC1

MainLoop:
        ; three lines of VSYNC
        lda #2
        sta WSYNC
        sta VSYNC
        sta VBLANK
        sta WSYNC
        sta WSYNC
        lda #43
        sta TIM64T
        lda #0
        sta WSYNC
        sta VSYNC

        jsr Joysticks
        jsr Music

        ; horizontal positions
        lda p0x
        ldx #0
        jsr Position
        lda p1x
        ldx #1
        jsr Position
        sta WSYNC
        sta HMOVE

        ; sprite pointers: row = Y - (BANDS - py - HEIGHT)
        ldx #1
Ptrs:   lda p0y,x
        clc
        adc #HEIGHT
        sta p0cnt,x
        txa
        asl
        tay
        lda p0y,x
        clc
        adc #<(Sprite - BANDS + HEIGHT)
        sta p0ptr,y
        lda #>(Sprite - BANDS + HEIGHT)
        adc #0
        sta p0ptr+1,y
        dex
        bpl Ptrs
        lda #0
        sta gfx0
        sta gfx1

WaitVB: lda INTIM
        bne WaitVB
        ldy #BANDS-1
        sta WSYNC
        sta VBLANK
        jmp Kernel

        align 256
Kernel:
LineA:  sta WSYNC
        lda gfx0
        sta GRP0
        lda gfx1
        sta GRP1
        lda PF0L,y
        sta PF0
        lda PF1L,y
        sta PF1
        lda PF2L,y
        sta PF2
        lda PF0R,y
        sta PF0
        lda PF1R,y
        sta PF1
        lda PF2R,y
        sta PF2
        lda #HEIGHT-1
        .byte $C7, p0cnt        ; DCP p0cnt
        bcs Draw0
        lda #0
        .byte $2C               ; BIT abs: skips the load
Draw0:  lda (p0ptr),y
        sta gfx0
        sta WSYNC
        lda PF0L,y
        sta PF0
        lda PF1L,y
        sta PF1
        lda PF2L,y
        sta PF2
        lda PF0R,y
        sta PF0
        lda PF1R,y
        sta PF1
        lda PF2R,y
        sta PF2
        lda #HEIGHT-1
        .byte $C7, p1cnt        ; DCP p1cnt
        bcs Draw1
        lda #0
        .byte $2C
Draw1:  lda (p1ptr),y
        sta gfx1
        dey
        bpl LineA

        sta WSYNC
        lda #0
        sta PF0
        sta PF1
        sta PF2
        sta GRP0
        sta GRP1
        lda #2
        sta VBLANK
        lda #36
        sta TIM64T
WaitOS: lda INTIM
        bne WaitOS
        inc frame
        jmp MainLoop

; A = column, X = object: coarse position by RESPx timing, fine by HMPx.
Position:
        sta WSYNC
        sec
Div15:  sbc #15
        bcs Div15
        eor #7
        asl
        asl
        asl
        asl
        sta HMP0,x
        sta RESP0,x
        rts

; Port A: player 0 in the high nibble (right, left, down, up), player 1 low; 0 = held.
Joysticks:
        lda SWCHA
        ldx #0
        jsr Steer
        lda SWCHA
        asl
        asl
        asl
        asl
        ldx #1
Steer:  asl
        bcs NoRight
        pha
        lda p0x,x
        cmp #152
        bcs NR1
        inc p0x,x
NR1:    pla
NoRight:
        asl
        bcs NoLeft
        pha
        lda p0x,x
        beq NL1
        dec p0x,x
NL1:    pla
NoLeft:
        asl
        bcs NoDown
        pha
        lda p0y,x
        cmp #BANDS-HEIGHT-1
        bcs ND1
        inc p0y,x
ND1:    pla
NoDown:
        asl
        bcs NoUp
        lda p0y,x
        beq NoUp
        dec p0y,x
NoUp:   rts

Music:
        dec tick
        bpl Play
        lda #11
        sta tick
        inc note
Play:   lda note
        and #15
        tax
        lda Melody,x
        sta AUDF0
        lda Bass,x
        sta AUDF1
        lda tick
        lsr
        ora #4
        sta AUDV0
        lda #6
        sta AUDV1
        rts

Melody: .byte 17,15,13,17, 17,15,13,17, 13,12,11,11, 13,12,11,11
Bass:   .byte 23,23,20,20, 23,23,20,20, 17,17,15,15, 17,17,20,20

        align 256
        ds 8, 0
Sprite: .byte %00111100
        .byte %01111110
        .byte %11011011
        .byte %11111111
        .byte %11111111
        .byte %10111101
        .byte %11000011
        .byte %01111110

; playfield tables, indexed by band (95 at the top, 0 at the bottom)
        align 256
PF0L:
        .byte $F0,$10,$10,$10,$10,$10,$10,$10,$F0,$F0,$F0,$F0
        .byte $F0,$F0,$F0,$F0,$10,$10,$10,$10,$10,$10,$10,$10
        .byte $F0,$F0,$F0,$F0,$F0,$F0,$F0,$F0,$10,$10,$10,$10
        .byte $10,$10,$10,$10,$F0,$F0,$F0,$F0,$F0,$F0,$F0,$F0
        .byte $10,$10,$10,$10,$10,$10,$10,$10,$F0,$F0,$F0,$F0
        .byte $F0,$F0,$F0,$F0,$10,$10,$10,$10,$10,$10,$10,$10
        .byte $F0,$F0,$F0,$F0,$F0,$F0,$F0,$F0,$10,$10,$10,$10
        .byte $10,$10,$10,$10,$F0,$F0,$F0,$F0,$F0,$F0,$F0,$F0
PF1L:
        .byte $FF,$03,$03,$03,$C0,$C0,$C0,$C0,$03,$03,$03,$03
        .byte $C0,$C0,$C0,$C0,$03,$03,$03,$03,$C0,$C0,$C0,$C0
        .byte $03,$03,$03,$03,$C0,$C0,$C0,$C0,$03,$03,$03,$03
        .byte $C0,$C0,$C0,$C0,$03,$03,$03,$03,$C0,$C0,$C0,$C0
        .byte $03,$03,$03,$03,$C0,$C0,$C0,$C0,$03,$03,$03,$03
        .byte $C0,$C0,$C0,$C0,$03,$03,$03,$03,$C0,$C0,$C0,$C0
        .byte $03,$03,$03,$03,$C0,$C0,$C0,$C0,$03,$03,$03,$03
        .byte $C0,$C0,$C0,$C0,$03,$03,$03,$03,$C0,$C0,$C0,$FF
        align 256
PF2L:
        .byte $FF,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F,$0F
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$FF
PF0R:
        .byte $F0,$30,$30,$30,$30,$30,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$30,$30,$30,$30
        .byte $30,$30,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$30,$30,$30,$30,$30,$30,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$F0
        align 256
PF1R:
        .byte $FF,$3C,$3C,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$3C,$3C,$3C,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$3C,$3C,$3C,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $3C,$3C,$3C,$00,$00,$00,$00,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$3C,$3C,$3C,$00,$00,$00,$00,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$3C,$3C,$3C,$00
        .byte $00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$00,$FF
PF2R:
        .byte $FF,$81,$81,$81,$81,$81,$81,$81,$81,$81,$81,$81
        .byte $81,$81,$81,$81,$81,$81,$81,$81,$80,$80,$80,$80
        .byte $80,$80,$80,$80,$80,$80,$80,$80,$80,$80,$80,$80
        .byte $80,$80,$80,$80,$81,$81,$81,$81,$81,$81,$81,$81
        .byte $81,$81,$81,$81,$81,$81,$81,$81,$81,$81,$81,$81
        .byte $80,$80,$80,$80,$80,$80,$80,$80,$80,$80,$80,$80
        .byte $80,$80,$80,$80,$80,$80,$80,$80,$81,$81,$81,$81
        .byte $81,$81,$81,$81,$81,$81,$81,$81,$81,$81,$81,$FF

        org $FFFC
        .word Start
        .word Start
