; Opens the top and bottom border: 24 rows selected on line 249 (past line 247, where
; 24 rows would close the border, before line 251, where 25 rows close it), 25 rows back on
; line 255, so the vertical border flip-flop is never set and the border area shows the
; idle-state graphics (the byte at 0x3FFF). A sprite in the lower border collides with
; those graphics only while the border is open. Results in RAM from 0xC000:
;   C000 sprite-background collisions of two frames with the border opened
;   C001 the same over two frames left alone (the border closes)
;   C00F 0xAA when done; the program then keeps the border open for the picture.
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
        sta $DD0D
        lda $DC0D
        lda $DD0D
        lda #0
        sta $D01A
        lda #2                  ; red border, blue background
        sta $D020
        lda #6
        sta $D021
        lda #$55                ; idle graphics: alternate black and background pixels
        sta $3FFF
        ; sprite 0, solid, white, on line 254 (lower border on PAL and NTSC)
        ldx #62
        lda #$FF
@fill:  sta $0340,x
        dex
        bpl @fill
        lda #13
        sta $07F8
        lda #1
        sta $D027
        lda #160
        sta $D000
        lda #0
        sta $D010
        lda #254
        sta $D001
        lda #1
        sta $D015
        jsr closedFrame         ; start from a whole frame
        lda $D01F
        jsr openFrame
        jsr openFrame
        lda $D01F
        sta $C000
        jsr closedFrame
        lda $D01F               ; clear what the last open frame left
        jsr closedFrame
        jsr closedFrame
        lda $D01F
        sta $C001
        lda #$AA
        sta $C00F
@keep:  jsr openFrame
        jmp @keep

; One frame with the border opened, from line 255 to line 255.
openFrame:
        ldx #249
        jsr waitLine
        lda #$13                ; 24 rows
        sta $D011
        ldx #255
        jsr waitLine
        lda #$1B                ; 25 rows again
        sta $D011
        rts

; One frame left alone, from line 255 to line 255.
closedFrame:
        ldx #249
        jsr waitLine
        ldx #255
        jsr waitLine
        rts

; Waits until the raster reaches line X (below 256).
waitLine:
@wait:  cpx $D012
        bne @wait
        bit $D011
        bmi @wait
        rts
