; Sprites: a literal 4-bit sprite at (10, 20), one scaled twice at (50, 40) with collision
; number 3, a third over it with number 5 whose depository records the 3, then a packed
; sprite drawn leftwards from (100, 60).
        .setcpu "65C02"
        .include "lynx.inc"
VIDEO = $C000
COLL  = $A000
ptr = $80
        .segment "STARTUP"
start:  sei
        cld
        ldx #$FF
        txs
        ; clear video and collision buffers (8 KiB each is more than enough)
        lda #>COLL
        sta ptr+1
        stz ptr
        ldx #$40
        lda #0
        ldy #0
clr:    sta (ptr),y
        iny
        bne clr
        inc ptr+1
        dex
        bne clr
        lda #<VIDEO
        sta VIDBASL
        lda #>VIDEO
        sta VIDBASL+1
        lda #<COLL
        sta COLLBASL
        lda #>COLL
        sta COLLBASL+1
        stz HOFFL
        stz HOFFL+1
        stz VOFFL
        stz VOFFL+1
        lda #24
        sta COLLOFFL
        stz COLLOFFL+1
        lda #$7F
        sta HSIZOFFL
        sta VSIZOFFL
        stz SPRSYS
        lda #1
        sta SUZYBUSEN
        lda #<scb1
        sta SCBNEXTL
        lda #>scb1
        sta SCBNEXTH
        lda #1
        sta SPRGO
        sta SUZYDONE
        lda SPRSYS
        sta RESULT              ; sleeping bit clear once painted
        lda scb2+24
        sta RESULT+1
        lda scb3+24
        sta RESULT+2
        finish

scb1:   .byte $C4, $90, $00     ; 4 bpp normal; literal, reload sizes; collision 0
        .word scb2
        .word data1
        .word 10, 20
        .word $0100, $0100
        .byte $01, $23, $45, $67, $89, $AB, $CD, $EF
        .res 32-23
scb2:   .byte $C4, $90, $03
        .word scb3
        .word data1
        .word 50, 40
        .word $0200, $0200
        .byte $01, $23, $45, $67, $89, $AB, $CD, $EF
        .res 32-23
scb3:   .byte $C4, $98, $05     ; reuse palette
        .word scb4
        .word data1
        .word 50, 40
        .word $0200, $0200
        .res 32-15
scb4:   .byte $C4, $11, $20     ; packed, start leftwards, reload sizes; don't collide
        .word 0
        .word data2
        .word 100, 60
        .word $0100, $0100
        .byte $01, $23, $45, $67, $89, $AB, $CD, $EF
        .res 32-23
; a literal line reads an index only while more than one index of bits remains: pad it
data1:  .byte 4, $12, $34, $00
        .byte 4, $56, $78, $00
        .byte 0
; packed: repeat run of 4 pixels of pen 9 (0 0011 1001), then end (0 0000)
data2:  .byte 3, %00011100, %10000000
        .byte 0
