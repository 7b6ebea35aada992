; Vantile's VIC-20 demo: a title, bars of characters whose colours roll every few
; frames, a ball moved by the joystick (fire turns the border red) and a three-voice
; tune: a bass line, a middle voice and a melody stepping every 16 frames. It uses only
; CHROUT from the KERNAL, so it runs on any VIC-20 ROMs of an unexpanded machine.
CHROUT  = $FFD2
SCREEN  = $1E00
COLOURS = $9600
COLUMNS = 22
BARTOP  = 4             ; first row of the bars
BARROWS = 14
BALL    = $2A           ; a star
FRAME   = $FB           ; frame counter
NOTE    = $FC           ; tune position
BALLX   = $FD
BALLY   = $FE
PTR     = $F9
UNDER   = $F7           ; character and colour under the ball

.segment "LOADADDR"
        .word $1001

.segment "CODE"
        .word @end, 10          ; 10 SYS 4110
        .byte $9E, " 4110", 0
@end:   .word 0
start:
        .assert start = 4110, error, "the SYS address must follow the stub"
        lda #$93
        jsr CHROUT
        sei
        lda #$08 | ($00 << 4) | 6   ; black background, blue border, normal colours
        sta $900F
        ldx #title_end - title - 1
@title: lda title,x
        sta SCREEN + COLUMNS + 1,x
        lda #1
        sta COLOURS + COLUMNS + 1,x
        dex
        bpl @title
        ; the bars: rows of blocks, each row its own shape
        ldx #0
@bars:  lda #$A0
        sta SCREEN + BARTOP * COLUMNS,x
        sta SCREEN + BARTOP * COLUMNS + 154,x
        inx
        cpx #154
        bne @bars
        lda #0
        sta FRAME
        sta NOTE
        lda #10
        sta BALLX
        lda #20
        sta BALLY
        jsr ballAddress
        ldy #0
        lda (PTR),y
        sta UNDER
        lda #$0A                ; volume 10
        sta $900E

loop:
        ; one frame: wait for line 240 to come round
@wait1: lda $9004
        cmp #120
        beq @wait1
@wait2: lda $9004
        cmp #120
        bne @wait2
        inc FRAME
        jsr colours
        jsr tune
        jsr joystick
        jmp loop

; Colour of bar row r is 1 + ((r + FRAME / 8) mod 7), so the colours roll downwards.
colours:
        lda FRAME
        and #7
        bne @done
        lda #<(COLOURS + BARTOP * COLUMNS)
        sta PTR
        lda #>(COLOURS + BARTOP * COLUMNS)
        sta PTR + 1
        lda FRAME
        lsr a
        lsr a
        lsr a
        sta UNDER + 1
        ldx #0
@row:   txa
        clc
        adc UNDER + 1
@mod:   cmp #7
        bcc @ok
        sbc #7
        bcs @mod
@ok:    clc
        adc #1
        ldy #COLUMNS - 1
@cell:  sta (PTR),y
        dey
        bpl @cell
        clc
        lda PTR
        adc #COLUMNS
        sta PTR
        bcc @next
        inc PTR + 1
@next:  inx
        cpx #BARROWS
        bne @row
        jsr ballAddress         ; the ball stays white
        lda PTR + 1
        clc
        adc #>(COLOURS - SCREEN)
        sta PTR + 1
        lda #1
        ldy #0
        sta (PTR),y
@done:  rts

; Every 16 frames the three voices take the next step of the tune.
tune:
        lda FRAME
        and #15
        bne @done
        ldx NOTE
        lda bass,x
        sta $900A
        lda middle,x
        sta $900B
        lda melody,x
        sta $900C
        inx
        cpx #tune_length
        bcc @keep
        ldx #0
@keep:  stx NOTE
@done:  rts

; Up, down, left and fire on VIA 1 port A, right on VIA 2 port B bit 7.
joystick:
        lda $911F
        eor #$FF
        sta UNDER + 1           ; bits now 1 when pressed
        lda #$7F
        sta $9122
        lda $9120
        ldx #$FF
        stx $9122
        asl a                   ; right into carry, 0 when pressed
        bcs @noRight
        lda UNDER + 1
        ora #$80
        sta UNDER + 1
@noRight:
        lda UNDER + 1
        and #$20
        beq @noFire
        lda #$08 | 2
        bne @border
@noFire:
        lda #$08 | 6
@border:
        sta $900F
        lda FRAME               ; the ball moves every fourth frame
        and #3
        bne @done
        jsr ballAddress         ; put back what was under the ball
        ldy #0
        lda UNDER
        sta (PTR),y
        lda UNDER + 1
        and #$04
        beq @down
        lda BALLY
        cmp #BARTOP
        beq @down
        dec BALLY
@down:  lda UNDER + 1
        and #$08
        beq @left
        lda BALLY
        cmp #22
        beq @left
        inc BALLY
@left:  lda UNDER + 1
        and #$10
        beq @right
        lda BALLX
        beq @right
        dec BALLX
@right: lda UNDER + 1
        and #$80
        beq @draw
        lda BALLX
        cmp #COLUMNS - 1
        beq @draw
        inc BALLX
@draw:  jsr ballAddress
        ldy #0
        lda (PTR),y
        sta UNDER
        lda #BALL
        sta (PTR),y
        lda PTR + 1
        clc
        adc #>(COLOURS - SCREEN)
        sta PTR + 1
        lda #1
        sta (PTR),y
@done:  rts

; PTR = SCREEN + BALLY * 22 + BALLX.
ballAddress:
        lda #<SCREEN
        sta PTR
        lda #>SCREEN
        sta PTR + 1
        ldx BALLY
        beq @x
@add:   clc
        lda PTR
        adc #COLUMNS
        sta PTR
        bcc @same
        inc PTR + 1
@same:  dex
        bne @add
@x:     clc
        lda PTR
        adc BALLX
        sta PTR
        bcc @done
        inc PTR + 1
@done:  rts

title:  .byte 22, 1, 14, 20, 9, 12, 5, 32, 22, 9, 3, 45, 50, 48   ; VANTILE VIC-20
title_end:
; Voice registers: bit 7 on, the rest the pitch.
bass:   .byte $87, $87, $A3, $A3, $AF, $AF, $A3, $A3
middle: .byte $C3, $C9, $CF, $C9, $D7, $CF, $C9, $C3
melody: .byte $C3, $CF, $D7, $DB, $E1, $DB, $D7, $CF
tune_length = 8
