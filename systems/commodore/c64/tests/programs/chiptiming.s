; Chip timing measured by the machine itself, results in RAM from 0xC000:
;   C000 the raster line the raster interrupt handler saw (compare line 120)
;   C001 the interrupt register in the handler
;   C002/3 CIA 2 timer A after 100 NOPs started on line 52 (no bad line, no sprite)
;   C004/5 the same started on line 58, so line 59's bad line falls inside
;   C006/7 the same on line 52 with sprite 0 fetched on the lines it spans
;   C008 sprite-sprite and C009 sprite-background collisions of two overlapping sprites
;        over text, C00A the sprite-sprite register read again (cleared by the read)
;   C00F 0xAA when done
.include "system.inc"

.segment "LOADADDR"
        .word $0801

.segment "CODE"
        .word @end, 10          ; 10 SYS 2062
        .byte $9E, " 2062", 0
@end:   .word 0
start:
        .assert start = 2062, error, "the SYS address must follow the stub"
        sei
        lda #$7F
        sta $DC0D
        lda $DC0D
        lda #0
        sta $D015
        ldx #52
        jsr timeBlock
        sta $C002
        sty $C003
        ldx #58
        jsr timeBlock
        sta $C004
        sty $C005
        ; sprite 0 from line 51 on, data at 0x0340 (block 13)
        ldx #62
        lda #$FF
@fill:  sta $0340,x
        dex
        bpl @fill
        lda #13
        sta $07F8
        sta $07F9
        lda #100
        sta $D000
        lda #50
        sta $D001
        lda #1
        sta $D015
        jsr nextFrame
        ldx #52
        jsr timeBlock
        sta $C006
        sty $C007
        ; two sprites over a block of text
        ldx #0
        lda #1                  ; A
@text:  sta $0400 + 40 * 5,x
        sta $0400 + 40 * 6,x
        sta $0400 + 40 * 7,x
        sta $0400 + 40 * 8,x
        inx
        cpx #40
        bne @text
        lda #100
        sta $D001
        sta $D002
        sta $D003
        lda #3
        sta $D015
        lda $D01E
        lda $D01F
        jsr nextFrame
        jsr nextFrame
        lda $D01E
        sta $C008
        lda $D01F
        sta $C009
        lda #0
        sta $D015
        jsr nextFrame
        lda $D01E
        sta $C00A
        ; raster interrupt on line 120
        lda #<rasterIRQ
        sta IRQVEC
        lda #>rasterIRQ
        sta IRQVEC + 1
        lda #120
        sta $D012
        lda #$1B
        sta $D011
        lda #$0F
        sta $D019
        lda #1
        sta $D01A
        cli
@wait:  lda $C00F
        cmp #$AA
        bne @wait
        rts

rasterIRQ:
        lda $D012
        sta $C000
        lda $D019
        sta $C001
        sta $D019
        lda #0
        sta $D01A
        lda #$AA
        sta $C00F
        pla
        tay
        pla
        tax
        pla
        rti

; Waits for line 0 of the next frame.
nextFrame:
@out:   lda $D012
        beq @out
@in:    lda $D012
        bne @in
        bit $D011
        bmi @in
        rts

; 100 NOPs started in line X (upper half of the frame), timed with CIA 2 timer A from
; 0xFFFF: the counter left in A (low) and Y (high).
timeBlock:
        lda #$FF
        sta $DD04
        sta $DD05
        lda #0
        sta $DD0E
@leave: cpx $D012
        beq @leave
@enter: cpx $D012
        bne @enter
        bit $D011
        bmi @enter
        lda #$11
        sta $DD0E
        .repeat 100
        nop
        .endrepeat
        lda #0
        sta $DD0E
        lda $DD04
        ldy $DD05
        rts
