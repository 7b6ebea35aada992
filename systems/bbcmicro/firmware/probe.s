; A test program of the project (load and run at $1900, stand-in firmware): marks
; $2F00 with $5A, writes one sector (track 5, sector 3) of "VANTILE" through the
; DFS, then converts channels 0 and 1 over and over, keeping the high bytes at $2F01
; and $2F02 and a count of finished rounds at $2F03.
.include "hardware.inc"

.segment "CODE"
.org $1900
    sei
    lda #$5A
    sta $2F00
    ldx #0
@fill:
    txa
    and #7
    tay
    lda text,y
    sta $3000,x
    inx
    bne @fill
    lda #$00
    sta ptr
    lda #$30
    sta ptr+1
    lda #5
    sta track
    lda #3
    sta sector
    jsr DFS_WRITE
    sta $2F04           ; the write's result
loop:
    ldx #0
@channel:
    stx ADC_STAT        ; 8-bit conversion of channel X
@wait:
    lda ADC_STAT
    bmi @wait
    lda ADC_STAT+1
    sta $2F01,x
    inx
    cpx #2
    bne @channel
    inc $2F03
    jmp loop
text:
    .byte "VANTILE "
