; Vantile's C64 demo: a raster colour split, a scrolling line of text, a sprite moved by
; the joystick in control port 2 and a three-voice chord that steps every half second.
; It uses only the usual KERNAL entry points, so it runs on any C64 ROMs.
CHROUT  = $FFD2
SCREEN  = $0400
SPRITE  = $0340         ; sprite block 13
SCROLLROW = SCREEN + 12 * 40

.segment "LOADADDR"
        .word $0801

.segment "CODE"
        .word @end, 10          ; 10 SYS 2062
        .byte $9E, " 2062", 0
@end:   .word 0
start:
        .assert start = 2062, error, "the SYS address must follow the stub"
        lda #$93                ; clear the screen
        jsr CHROUT
        ldx #0
@title: lda title,x
        beq @sprite
        jsr CHROUT
        inx
        bne @title
@sprite:
        ldx #62
        lda #$FF
@fill:  sta SPRITE,x
        dex
        bpl @fill
        lda #13
        sta SCREEN + $03F8
        lda #160
        sta $D000
        lda #150
        sta $D001
        lda #1
        sta $D027
        sta $D015
        ; the text that scrolls
        ldx #39
@text:  lda scroller,x
        sta SCROLLROW,x
        lda #1
        sta $D800 + 12 * 40,x
        dex
        bpl @text
        ; three voices: triangle, pulse, sawtooth
        lda #$0F
        sta $D418
        ldx #0
@voice: lda #$09
        sta $D405,x
        lda #$A0
        sta $D406,x
        lda #$08
        sta $D403,x
        txa
        clc
        adc #7
        tax
        cpx #21
        bne @voice
        lda #0
        sta step
        sta frame
        jsr chord
frameLoop:
        ; wait for the top of the split, then colour the middle band; windows rather
        ; than single lines, so a long interrupt cannot make the loop miss a frame
@top:   lda $D012
        cmp #100
        bcc @top
        cmp #200
        bcs @top
        lda #2
        sta $D021
@bottom: lda $D012
        cmp #200
        bcc @bottom
        lda #6
        sta $D021
        jsr joystick
        inc frame
        lda frame
        and #3
        bne @tune
        jsr scroll
@tune:  lda frame
        and #31
        bne frameLoop
        inc step
        jsr chord
        jmp frameLoop

; Control port 2 is CIA 1 port A: bits 0-3 up, down, left, right, low when pressed.
joystick:
        lda $DC00
        lsr a
        bcs @down
        dec $D001
@down:  lsr a
        bcs @left
        inc $D001
@left:  lsr a
        bcs @right
        dec $D000
@right: lsr a
        bcs @done
        inc $D000
@done:  rts

scroll:
        lda SCROLLROW
        pha
        ldx #0
@move:  lda SCROLLROW + 1,x
        sta SCROLLROW,x
        inx
        cpx #39
        bne @move
        pla
        sta SCROLLROW + 39
        rts

; Gate the three voices with the notes of chord (step mod 4).
chord:
        lda step
        and #3
        asl a
        asl a
        asl a
        tay                     ; 8 bytes per chord: three frequencies and a pad
        ldx #0
@voice: lda #0
        sta $D404,x             ; gate off so the envelope restarts
        lda chords,y
        sta $D400,x
        lda chords + 1,y
        sta $D401,x
        lda waves,x
        sta $D404,x
        iny
        iny
        txa
        clc
        adc #7
        tax
        cpx #21
        bne @voice
        rts

waves:  .byte $11, 0, 0, 0, 0, 0, 0, $41, 0, 0, 0, 0, 0, 0, $21
; PAL frequency words (Hz x 17.03): C-E-G, A-C-E, F-A-C, G-B-D, each padded to 8 bytes
chords: .word 4455, 5613, 6675, 0
        .word 7493, 8910, 11225, 0
        .word 5946, 7493, 8910, 0
        .word 6675, 8411, 10000, 0
step:   .byte 0
frame:  .byte 0
; screen codes of the scrolling line
scroller:
        .byte 22, 1, 14, 20, 9, 12, 5, 32, 3, 54, 52, 32, 4, 5, 13, 15, 32, 45, 32, 10, 15, 25, 19, 20
        .byte 9, 3, 11, 32, 9, 14, 32, 16, 15, 18, 20, 32, 50, 32, 32, 32
title:  .byte "VANTILE C64 DEMO", $0D, 0
