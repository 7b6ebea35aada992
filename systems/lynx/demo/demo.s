; Vantile's Lynx demo: a sky, the ground and a sun painted by Suzy every frame, a ball the
; pad moves, A / B / Option 1 changing the sky's, the ball's and the ground's colours, and
; a tune on the four audio channels (a square wave each, from a one-tap shift register).
        .setcpu "65C02"
        .include "../tests/programs/lynx.inc"

TIM2CTLA_ = $FD09
VIDEO   = $C000
ballx   = $80           ; 16-bit screen position of the ball
bally   = $82
pad     = $84           ; buttons of the last frame
frames  = $85           ; frames left of the current note
step    = $86           ; the tune's step, 0-7
sky     = $87           ; colour choices
ballc   = $88
ground  = $89
pressed = $8A

        .segment "STARTUP"
start:  sei
        cld
        ldx #$FF
        txs
        stz ballx+1
        stz bally+1
        lda #72
        sta ballx
        lda #40
        sta bally
        stz pad
        stz sky
        stz ballc
        stz ground
        stz step
        lda #1
        sta frames
        jsr colours
        ; the display reads the picture at VIDEO; timer 2's end of frame is polled
        stz DISPADRL
        lda #>VIDEO
        sta DISPADRH
        lda #$9F
        sta TIM2CTLA_
        ; Suzy: video at VIDEO, no collisions, sizes from each SCB
        stz VIDBASL
        lda #>VIDEO
        sta VIDBASL+1
        stz HOFFL
        stz HOFFL+1
        stz VOFFL
        stz VOFFL+1
        lda #$7F
        sta HSIZOFFL
        sta VSIZOFFL
        lda #$20
        sta SPRSYS
        lda #1
        sta SUZYBUSEN
        ; audio: every channel a one-tap register, both sides
        stz MSTEREO
        ldx #0
chan:   lda volumes,x
        sta AUD0VOL,x
        lda #$01
        sta AUD0FEED,x
        sta AUD0SHFT,x
        stz AUD0CTLB,x
        lda #100
        sta AUD0BKUP,x
        sta AUD0CNT,x
        lda selects,x
        sta AUD0CTLA,x
        txa
        clc
        adc #8
        tax
        cpx #32
        bne chan
        lda #$04
        sta INTRST

frame:  lda INTSET              ; wait for the end of a frame
        and #$04
        beq frame
        sta INTRST
        jsr music
        jsr input
        ; place the ball and paint the scene
        lda ballx
        sta ball+7
        lda bally
        sta ball+9
        lda #<scene
        sta SCBNEXTL
        lda #>scene
        sta SCBNEXTH
        lda #1
        sta SPRGO
        sta SUZYDONE
        bra frame

; ---- the pad ---------------------------------------------------------------------
input:  lda JOYSTICK
        tay
        and #$80                ; up
        beq :+
        lda bally
        beq :+
        dec bally
:       tya
        and #$40                ; down
        beq :+
        lda bally
        cmp #86
        bcs :+
        inc bally
:       tya
        and #$20                ; left
        beq :+
        lda ballx
        beq :+
        dec ballx
:       tya
        and #$10                ; right
        beq :+
        lda ballx
        cmp #144
        bcs :+
        inc ballx
:       tya                     ; buttons pressed since the last frame
        eor pad
        sty pad
        and pad
        sta pressed
        bit #$01                ; A: the sky
        beq :+
        inc sky
:       lda pressed
        bit #$02                ; B: the ball
        beq :+
        inc ballc
:       lda pressed
        bit #$08                ; Option 1: the ground
        beq :+
        inc ground
:       lda pressed
        beq :+
        jsr colours
:       rts

; Palette: pen 0 black, 1 sky, 2 ground, 4 sun, 5 ball.
colours: lda sky
        and #3
        tax
        lda skyg,x
        sta GREEN0+1
        lda skybr,x
        sta BLUERED0+1
        lda ground
        and #3
        tax
        lda groundg,x
        sta GREEN0+2
        lda groundbr,x
        sta BLUERED0+2
        lda ballc
        and #3
        tax
        lda ballg,x
        sta GREEN0+5
        lda ballbr,x
        sta BLUERED0+5
        lda #$0F
        sta GREEN0+4
        lda #$0F
        sta BLUERED0+4
        stz GREEN0
        stz BLUERED0
        rts

; ---- the tune: eight steps of half a second ---------------------------------------
music:  dec frames
        bne done
        lda #30
        sta frames
        ldy step
        lda melody,y
        sta AUD0BKUP
        lda harmony,y
        sta AUD0BKUP+8
        lda tenor,y
        sta AUD0BKUP+16
        lda bass,y
        sta AUD0BKUP+24
        iny
        tya
        and #7
        sta step
done:   rts

        .segment "RODATA"
; reload values: channels 0-2 count at 125 kHz, f = 62,500 / (reload + 1); the bass at
; 31.25 kHz, f = 15,625 / (reload + 1)
melody:  .byte 141, 118, 94, 105, 118, 141, 158, 141     ; A4 C5 E5 D5 C5 A4 G4 A4
harmony: .byte 189, 189, 158, 158, 178, 178, 189, 189     ; E4 E4 G4 G4 F4 F4 E4 E4
tenor:   .byte 238, 238, 238, 238, 212, 212, 238, 238     ; C4 C4 C4 C4 D4 D4 C4 C4
bass:    .byte 141, 141, 178, 178, 158, 158, 189, 189     ; A2 A2 F2 F2 G2 G2 E2 E2
volumes: .byte 40, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 36
selects: .byte $1B, 0, 0, 0, 0, 0, 0, 0, $1B, 0, 0, 0, 0, 0, 0, 0, $1B, 0, 0, 0, 0, 0, 0, 0, $1D
skyg:    .byte $8, $4, $C, $2
skybr:   .byte $E3, $62, $4C, $A0
groundg: .byte $8, $6, $4, $A
groundbr: .byte $02, $06, $4A, $20
ballg:   .byte $F, $0, $A, $F
ballbr:  .byte $0F, $0F, $F0, $FF

        .segment "DATA"
; The scene, back to front: sky, ground, sun, ball.
scene:  .byte $01, $10, $20     ; 1 bpp background; packed, sizes; no collisions
        .word groundscb
        .word block
        .word 0, 0
        .word $0A00, $6600      ; 16 pixels x 10, one line x 102
        .byte $01, $00, $00, $00, $00, $00, $00, $00
groundscb: .byte $01, $10, $20
        .word sun
        .word block
        .word 0, 80
        .word $0A00, $1600
        .byte $02, $00, $00, $00, $00, $00, $00, $00
sun:    .byte $04, $10, $20     ; 1 bpp normal: pen 0 stays see-through
        .word ball
        .word block
        .word 130, 8
        .word $0100, $1000
        .byte $04, $00, $00, $00, $00, $00, $00, $00
ball:   .byte $04, $90, $20     ; 1 bpp normal, literal
        .word 0
        .word ballshape
        .word 0, 0
        .word $0200, $0200
        .byte $05, $00, $00, $00, $00, $00, $00, $00
; one repeat run of 16 pixels of index 1, then the end of the line
block:  .byte 3, %01111100, %00000000
        .byte 0
; eight lines of eight pixels, padded so that the last pixel is read
ballshape:
        .byte 3, %00111100, 0
        .byte 3, %01111110, 0
        .byte 3, %11111111, 0
        .byte 3, %11111111, 0
        .byte 3, %11111111, 0
        .byte 3, %11111111, 0
        .byte 3, %01111110, 0
        .byte 3, %00111100, 0
        .byte 0
