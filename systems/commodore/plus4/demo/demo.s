; The Plus/4 demo: the TED's colours as eight rows of luminance by sixteen hues, a
; flashing title, a ball that player 1's joystick moves (fire turns the border red) and
; a two-voice tune, a note every eight frames, timed by the KERNAL's jiffy clock.
SCREEN  = $0C00
ATTR    = $0800
JIFFY   = $A5           ; low byte of the jiffy clock
BALLX   = $D8
BALLY   = $D9
NOTE    = $DA
FRAMES  = $DB
LAST    = $DC
PTR     = $DE
TED     = $FF00
KEYSELECT = $FD30

.segment "LOADADDR"
        .word $1001

.segment "CODE"
        .word @end, 10          ; 10 SYS 4110
        .byte $9E, " 4110", 0
@end:   .word 0
start:
        .assert start = 4110, error, "the SYS address must follow the stub"
        sei
        ; blank screen, black text on a dark background
        lda #<SCREEN
        sta PTR
        lda #>SCREEN
        sta PTR + 1
        ldx #4
        ldy #0
@clear: lda #$20
        sta (PTR),y
        lda PTR + 1
        pha
        sec
        sbc #4
        sta PTR + 1
        lda #$71
        sta (PTR),y
        pla
        sta PTR + 1
        iny
        bne @clear
        inc PTR + 1
        dex
        bne @clear
        lda #$00
        sta TED + $15
        lda #$6E
        sta TED + $19
        ; title, flashing, at row 1
        ldx #title_end - title - 1
@title: lda title,x
        sta SCREEN + 40 + 10,x
        lda #$F1                ; flash, white
        sta ATTR + 40 + 10,x
        dex
        bpl @title
        ; the colour table: rows 4-11 luminance 0-7, two cells a hue
        lda #<(SCREEN + 4 * 40 + 4)
        sta PTR
        lda #>(SCREEN + 4 * 40 + 4)
        sta PTR + 1
        ldx #0                  ; colour index = luminance * 16 + hue
@row:   ldy #0
@cell:  lda #$A0                ; reversed space: a solid block
        sta (PTR),y
        iny
        sta (PTR),y
        dey
        lda PTR + 1
        pha
        sec
        sbc #4
        sta PTR + 1
        txa
        sta (PTR),y
        iny
        sta (PTR),y
        iny
        pla
        sta PTR + 1
        inx
        txa
        and #15
        bne @cell
        clc
        lda PTR
        adc #40
        sta PTR
        bcc @same
        inc PTR + 1
@same:  cpx #128
        bne @row
        ; the ball in the middle, both voices on at volume 8
        lda #20
        sta BALLX
        lda #17
        sta BALLY
        lda #0
        sta NOTE
        sta FRAMES
        lda #$FF
        sta KEYSELECT
        lda #$38
        sta TED + $11
        lda JIFFY
        sta LAST
        cli
        jsr drawBall

frame:  lda JIFFY
        cmp LAST
        beq frame
        sta LAST
        inc FRAMES
        lda FRAMES
        and #7
        bne @noNote
        jsr playNote
@noNote:
        ; joystick 2 (player 1): select it with bit 1 low and latch; the KERNAL's
        ; keyboard scan must not come in between
        sei
        lda #$FF
        sta KEYSELECT
        lda #$FD
        sta TED + 8
        lda TED + 8
        cli
        eor #$FF
        pha
        and #$80                ; fire: red border
        beq @calm
        lda #$32
        bne @border
@calm:  lda #$6E
@border: sta TED + $19
        pla
        and #$0F
        beq frame
        tax
        lda FRAMES
        and #3
        bne frame
        jsr eraseBall
        txa
        lsr a                   ; up
        bcc @down
        dec BALLY
@down:  lsr a
        bcc @left
        inc BALLY
@left:  lsr a
        bcc @right
        dec BALLX
@right: lsr a
        bcc @moved
        inc BALLX
@moved: jsr drawBall
        jmp frame

; Voice 1 plays the melody, voice 2 the bass, one step of each table.
playNote:
        ldx NOTE
        lda melody,x
        sta TED + $0E
        lda TED + $12
        and #$3C
        ora melodyHigh,x
        sta TED + $12
        lda bass,x
        sta TED + $0F
        lda bassHigh,x
        sta TED + $10
        inx
        cpx #16
        bne @keep
        ldx #0
@keep:  stx NOTE
        rts

; PTR = the ball's screen cell (row BALLY, column BALLX).
ballCell:
        lda BALLY
        and #31
        cmp #25
        bcc @row
        lda #24
@row:   sta BALLY
        lda BALLX
        cmp #40
        bcc @col
        lda #39
        sta BALLX
@col:   lda #<SCREEN
        sta PTR
        lda #>SCREEN
        sta PTR + 1
        ldy BALLY
        beq @add
@down:  clc
        lda PTR
        adc #40
        sta PTR
        bcc @next
        inc PTR + 1
@next:  dey
        bne @down
@add:   ldy BALLX
        rts

drawBall:
        jsr ballCell
        lda #$2A                ; a star for the ball
        sta (PTR),y
        lda PTR + 1
        sec
        sbc #4
        sta PTR + 1
        lda #$52                ; red
        sta (PTR),y
        rts

eraseBall:
        jsr ballCell
        lda #$20
        sta (PTR),y
        rts

title:  .byte $16, $01, $0E, $14, $09, $0C, $05, $20, $10, $0C, $15, $13, $2F, $34  ; VANTILE PLUS/4
title_end:

; Register values: frequency = 886724 / 8 / (1023 - value).
melody: .byte $07, $3E, $63, $07, $3E, $63, $8E, $63, $07, $3E, $63, $8E, $A2, $8E, $63, $3E
melodyHigh:
        .byte 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3
bass:   .byte $07, $07, $07, $07, $7E, $7E, $7E, $7E, $C1, $C1, $C1, $C1, $7E, $7E, $7E, $7E
bassHigh:
        .byte 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2
