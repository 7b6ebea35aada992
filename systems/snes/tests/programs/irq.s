; NMI and H/V IRQ timing: the NMI arrives on line 225 with $4210 bit 7 set once; a
; V-only IRQ on line VTIME early in the line, an H+V IRQ at dot HTIME; $4211 reads set
; once, then clear. Positions come from the counter latch ($2137, $213C/$213D).
.include "common.inc"

.segment "CODE"
NmiHandler:
    sep #$20
    lda $4210
    sta $10
    lda $4210
    sta $11
    jsr latch
    rti

IrqHandler:
    sep #$20
    lda $4211
    sta $10
    lda $4211
    sta $11
    jsr latch
    rti

; $12/$13 = latched V, $14/$15 = latched H
latch:
    lda $213F
    lda $2137
    lda $213D
    sta $12
    lda $213D
    and #1
    sta $13
    lda $213C
    sta $14
    lda $213C
    and #1
    sta $15
    rts

Main:
    sep #$20
    rep #$10
    lda $4210
    lda #$80
    sta $4200
    wai
    stz $4200
    lda $10
    jpl failNMI
    lda $11
    jmi failNMI
    lda $12
    cmp #225
    jne failNMI

    lda #100
    sta $4209
    stz $420A
    lda #$20
    sta $4200
    cli
    wai
    sei
    stz $4200
    lda $10
    jpl failV
    lda $11
    jmi failV
    lda $12
    cmp #100
    jne failV
    lda $15
    jne failV
    lda $14
    cmp #60
    jcc failV
    cmp #100
    jcs failV               ; clock 10 of the line plus the entry and the handler's reads

    lda #128
    sta $4207
    stz $4208
    lda #50
    sta $4209
    lda #$30
    sta $4200
    cli
    wai
    sei
    stz $4200
    lda $10
    jpl failHV
    lda $12
    cmp #50
    jne failHV
    lda $15
    jne failHV
    lda $14
    cmp #190
    jcc failHV              ; dot 128 plus the refresh, the entry and the handler's reads
    cmp #240
    jcs failHV
    FINISH 1, passText
failNMI:
    FINISH 2, nmiText
failV:
    FINISH 3, vText
failHV:
    FINISH 4, hvText

.segment "RODATA"
passText: .byte "irq: NMI at line 225, V-IRQ at line 100, H+V IRQ at dot 128 of line 50 (latched dot 190-239)", 0
nmiText:  .byte "irq: NMI flag or line wrong", 0
vText:    .byte "irq: V-IRQ flag, line or dot wrong", 0
hvText:   .byte "irq: H+V IRQ flag, line or dot wrong", 0
