; The project's BBC Micro demo, run from !BOOT (*RUN DEMO) at $1900. It takes the
; machine over (interrupts off, hardware programmed directly) so it plays on the
; stand-in firmware and on the real ROMs alike: a mode 7 title page for 100 fields,
; then a mode 2 scene with a sprite moved by the cursor keys (or Z, X, : and /, where
; the pad's directions arrive), a three-channel tune and a noise burst every two
; seconds and whenever RETURN (the pad's fire) is pressed.
.include "hardware.inc"

sx      = $70   ; sprite cell column (0-76)
sy      = $71   ; sprite cell row (0-30)
frames  = $72
note    = $73
noiseVol = $74
addr    = $75   ; two bytes
fill    = $77
count   = $78
keys    = $79   ; bit 0 up, 1 down, 2 left, 3 right, 4 fire
tick    = $7A   ; fields until the next note
high    = $7B

.segment "CODE"
.org $1900
start:
    sei
    ldx #$FF
    txs
    lda #$7F
    sta SYS_IER
    sta USR_IER
    lda #$7F
    sta SYS_DDRA
    lda #$0F
    sta SYS_DDRB
    lda #$03            ; latch bit 3 low: keyboard read by the program
    sta SYS_ORB
    lda #$08            ; sound write enable high (idle)
    sta SYS_ORB
    ldx #3
@quiet:
    lda quiet,x
    jsr sound
    dex
    bpl @quiet
    jsr title
    ldx #100
@wait:
    jsr field
    dex
    bne @wait
    jsr mode2
    lda #38
    sta sx
    lda #20
    sta sy
    lda #0
    sta frames
    sta note
    sta noiseVol
    jsr playNote
    jsr drawSprite
main:
    jsr field
    jsr readKeys
    jsr moveSprite
    jsr music
    jmp main

; Mode 7 title page: double height, colours and a graphics band.
title:
    ldx #13
@reg:
    stx CRTC_ADDR
    lda crtc7,x
    sta CRTC_DATA
    dex
    bpl @reg
    lda #$4B
    sta ULA_CTRL
    lda #$0C            ; latch bit 4 high
    sta SYS_ORB
    lda #$05            ; bit 5 low
    sta SYS_ORB
    ldx #0
@copy:
    lda page,x
    sta $7C00,x
    lda page+256,x
    sta $7D00,x
    lda page+512,x
    sta $7E00,x
    lda page+768,x
    sta $7F00,x
    inx
    bne @copy
    rts

; Mode 2: 160 x 256 in 16 colours at $3000, sky over grass.
mode2:
    ldx #13
@reg:
    stx CRTC_ADDR
    lda crtc2,x
    sta CRTC_DATA
    dex
    bpl @reg
    lda #$F4
    sta ULA_CTRL
    ldx #15
@pal:
    txa
    asl
    asl
    asl
    asl
    sta fill
    txa
    eor #7
    and #$0F
    ora fill
    sta ULA_PAL
    dex
    bpl @pal
    lda #$04            ; latch bit 4 low, bit 5 high: 20 KB screen
    sta SYS_ORB
    lda #$0D
    sta SYS_ORB
    lda #$00
    sta addr
    lda #$30
    sta addr+1
    ldx #$50            ; pages $30-$7F
@page:
    lda addr+1
    cmp #$58
    lda #$30            ; sky: blue
    bcc @fill
    lda #$0C            ; grass: green
@fill:
    ldy #0
@byte:
    sta (addr),y
    iny
    bne @byte
    inc addr+1
    dex
    bne @page
    rts

; Waits for the next vertical sync (CA1 flag).
field:
    lda #$02
    sta SYS_IFR
@wait:
    lda SYS_IFR
    and #$02
    beq @wait
    rts

; A byte to the sound chip through the slow data bus.
sound:
    pha
    lda #$FF
    sta SYS_DDRA
    pla
    sta SYS_ORA_NH
    lda #$00
    sta SYS_ORB
    nop
    nop
    nop
    nop
    lda #$08
    sta SYS_ORB
    lda #$7F
    sta SYS_DDRA
    rts

; Each key of keyAt that is down sets its bit of keyBit: the cursor keys and Z X : /
; both steer (the pad and a PC's arrow keys arrive as Z X : /).
readKeys:
    lda #0
    sta keys
    ldx #keyBit - keyAt - 1
@key:
    lda keyAt,x
    sta SYS_ORA_NH
    lda SYS_ORA_NH      ; bit 7 set: down
    bpl @next
    lda keyBit,x
    ora keys
    sta keys
@next:
    dex
    bpl @key
    rts

moveSprite:
    lda keys
    and #$0F
    bne @moved
    rts
@moved:
    lda #1
    jsr drawWith        ; erase with the background
    lda keys
    lsr                 ; up
    bcc @down
    ldx sy
    beq @down
    dec sy
@down:
    lsr
    bcc @left
    ldx sy
    cpx #29
    bcs @left
    inc sy
@left:
    lsr
    bcc @right
    ldx sx
    beq @right
    dec sx
@right:
    lsr
    bcc @draw
    ldx sx
    cpx #76
    bcs @draw
    inc sx
@draw:
    jmp drawSprite

; The sprite: 4 cells (8 pixels) wide and 2 cells (16 lines) high, red and yellow.
drawSprite:
    lda #$00
drawWith:
    sta fill
    lda sy
    sta count
    ; addr = $3000 + sy * 640 + sx * 8
    lda #$00
    sta addr
    lda #$30
    sta addr+1
@rows:
    lda count
    beq @cols
    lda addr
    clc
    adc #$80
    sta addr
    lda addr+1
    adc #$02
    sta addr+1
    dec count
    jmp @rows
@cols:
    lda #0
    sta high
    lda sx
    asl
    rol high
    asl
    rol high
    asl
    rol high
    clc
    adc addr
    sta addr
    lda addr+1
    adc high
    sta addr+1
    ldx #2
@half:
    ldy #31
@byte:
    lda fill
    beq @sprite
    lda addr+1          ; from $5800 down the background is grass
    cmp #$58
    lda #$30
    bcc @put
    lda #$0C
    bne @put
@sprite:
    tya
    and #$08
    beq @red
    lda #$0F            ; yellow
    bne @put
@red:
    lda #$03
@put:
    sta (addr),y
    dey
    bpl @byte
    lda addr
    clc
    adc #$80
    sta addr
    lda addr+1
    adc #$02
    sta addr+1
    dex
    bne @half
    rts

; The tune: a note every 12 fields on three channels; the noise channel decays.
music:
    inc frames
    lda frames
    and #$7F
    bne @fire
    lda #0
    sta noiseVol        ; a burst every 128 fields
@fire:
    lda keys
    and #$10
    beq @noise
    lda #0
    sta noiseVol
@noise:
    lda noiseVol
    cmp #15
    bcs @step
    ora #$F0
    jsr sound
    lda #$E6            ; white noise, fast
    jsr sound
    inc noiseVol
@step:
    dec tick
    beq @next
    rts
@next:
    inc note
    lda note
    and #7
    sta note
playNote:
    lda #12
    sta tick
    lda note
    asl
    tax
    ; channel 0, 1, 2 periods from three tables
    lda #$80
    ldy #0
    jsr tone
    lda #$A0
    ldy #16
    jsr tone
    lda #$C0
    ldy #32
    jsr tone
    lda #$90
    jsr sound
    lda #$B2
    jsr sound
    lda #$D2
    jmp sound

; A = channel latch bits, X = note * 2, Y = table offset: period from tunes.
tone:
    sta fill
    stx count
    txa
    sty addr
    clc
    adc addr
    tay
    lda tunes,y
    and #$0F
    ora fill
    jsr sound
    lda tunes+1,y
    asl
    asl
    asl
    asl
    sta addr
    lda tunes,y
    lsr
    lsr
    lsr
    lsr
    ora addr
    and #$3F
    jsr sound
    ldx count
    rts

crtc7:
    .byte 63, 40, 51, $24, 30, 2, 25, 27, $93, 18, $72, $13, $28, $00
crtc2:
    .byte 127, 80, 98, $28, 38, 0, 32, 34, $00, 7, $20, 8, $06, $00
quiet:
    .byte $9F, $BF, $DF, $FF
; Keyboard positions (row << 4 | column) of : / Z X, RETURN and the cursor keys up,
; down, left and right, and the bit of keys each sets.
keyAt:
    .byte $48, $68, $61, $42, $49, $39, $29, $19, $79
keyBit:
    .byte $01, $02, $04, $08, $10, $01, $02, $04, $08
; Periods (125,000 / f), low byte then high, 8 notes for each of the three channels.
tunes:
    .word 284, 253, 225, 213, 190, 213, 225, 253   ; A4 B4 C#5 D5 E5 D5 C#5 B4
    .word 358, 319, 284, 268, 239, 268, 284, 319   ; F#4 G#4 A4 A#4 B4 ...
    .word 568, 568, 379, 379, 426, 426, 379, 379   ; A3 A3 E4 E4 D4 D4 E4 E4
page:
    .byte 141, 129, 157, 131, "   VANTILE  DEMO   ", 156, "                "
    .byte 141, 129, 157, 131, "   VANTILE  DEMO   ", 156, "                "
    .byte "                                        "
    .byte 130, "A demo of the project's own for the    "
    .byte 130, "BBC Micro: mode 7 text, then mode 2.   "
    .byte "                                        "
    .byte 150, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC
    .byte $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, $AC, $AC, $FF, $FF, 32
    .byte "                                        "
    .byte 134, "Keys: the arrow keys move the sprite,  "
    .byte 134, "RETURN makes a noise.                  "
    .byte 136, 133, "Get ready...                          "
    .res 1024 - (* - page), 32
