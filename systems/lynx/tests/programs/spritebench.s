; A sprite-heavy frame for the benchmark: every end of frame a full-screen background and
; 24 sprites of 32 x 32 pixels, each moving one pixel right per frame.
        .setcpu "65C02"
        .include "lynx.inc"
VIDEO = $C000
        .segment "STARTUP"
start:  sei
        stz DISPADRL
        lda #>VIDEO
        sta DISPADRH
        lda #$9F
        sta TIM2BKUP+1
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
        lda #$04
        sta INTRST
frame:  lda INTSET
        and #$04
        beq frame
        sta INTRST
        .repeat 24, i
        inc sprites + i * 23 + 7    ; each sprite's horizontal position
        .endrepeat
        lda #<back
        sta SCBNEXTL
        lda #>back
        sta SCBNEXTH
        lda #1
        sta SPRGO
        sta SUZYDONE
        bra frame

        .segment "DATA"
back:   .byte $01, $10, $20
        .word sprites
        .word block
        .word 0, 0
        .word $0A00, $6600
        .byte $01, $00, $00, $00, $00, $00, $00, $00
sprites:
        .repeat 24, i
        .byte $04, $10, $20
        .if i = 23
        .word 0
        .else
        .word sprites + (i + 1) * 23
        .endif
        .word block
        .word (i * 37) .mod 140, (i * 13) .mod 80
        .word $0200, $2000
        .byte $00 | ((i .mod 14) + 2), $00, $00, $00, $00, $00, $00, $00
        .endrepeat
block:  .byte 3, %01111100, %00000000
        .byte 0
