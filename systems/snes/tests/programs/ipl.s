; The sound CPU's boot protocol: wait for $AA/$BB, upload a routine to $0300 through
; the four ports, start it, and see it write $5A to port 2.
.include "common.inc"

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

Main:
    sep #$20
    rep #$10
ready:
    lda $2140
    cmp #$AA
    bne ready
    lda $2141
    cmp #$BB
    bne ready
    stz $2142
    lda #$03
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
kick:
    cmp $2140
    bne kick
    ldx #0
upload:
    lda spcCode,x
    sta $2141
    txa
    sta $2140
ack:
    cmp $2140
    bne ack
    inx
    cpx #spcCodeEnd - spcCode
    bne upload
    stz $2142
    lda #$03
    sta $2143
    stz $2141
    txa
    inc a
    sta $2140
start:
    cmp $2140
    bne start
    ldx #0
running:
    lda $2142
    cmp #$5A
    beq passed
    dex
    bne running
    FINISH 2, failText
passed:
    FINISH 1, passText

.segment "RODATA"
spcCode:
    .byte $8F, $5A, $F6     ; MOV $F6,#$5A
    .byte $2F, $FE          ; BRA *
spcCodeEnd:
passText: .byte "ipl: routine uploaded through the boot protocol runs", 0
failText: .byte "ipl: uploaded routine did not answer", 0
