; An SA-1 cartridge driving both processors: the S-CPU releases the SA-1 (which starts
; at the vector written to $2203, not at the ROM's reset vector), the two exchange
; messages through IRQs whose vectors the SA-1 substitutes (the S-CPU's through $220E,
; the SA-1's through $2207 and $2205), the SA-1 divides and stores in I-RAM and sleeps
; in WAI until its H/V timer interrupts it, and the S-CPU reads a packed bitmap from
; BW-RAM as planar characters through character conversion type 1 and its own DMA into
; $7E:1000. Then the SA-1 keeps counting and
; multiplying for ever. Result byte at $7E:0000 (1 = passed), text at $7E:0200.
.p816
.smart +
.macpack longbranch

.macro FINISH status, text
    .local copy, done, hang
    sep #$20
    rep #$10
    ldx #0
copy:
    lda text,x
    sta $0200,x
    beq done
    inx
    bra copy
done:
    lda #status
    sta $0000
hang:
    bra hang
.endmacro

.segment "HEADER"
    .byte "VANTILE SA1 PROGRAM  "     ; 21-byte title
    .byte $23, $35, $08, $03, $01, $00, $00
    .word $5555, $AAAA

.segment "VECTORS"
    .word 0, 0, 0, 0, 0, NmiHandler, 0, IrqHandler
    .word 0, 0, 0, 0, 0, NmiHandler, Reset, IrqHandler

.segment "CODE"
; ---- S-CPU
Reset:
    sei
    clc
    xce
    rep #$38
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100
    stz $4200
    stz $0000
    stz $10             ; IRQs taken through the ROM vector
    stz $11             ; $2300 as the last IRQ saw it
    stz $12             ; IRQs taken through the SA-1's replacement vector
    rep #$20
    lda #Sa1Reset
    sta $2203
    lda #Sa1Nmi
    sta $2205
    lda #Sa1Irq
    sta $2207
    sep #$20
    lda #$80
    sta $2226           ; S-CPU BW-RAM writes allowed
    lda #$FF
    sta $2229           ; S-CPU I-RAM writes allowed
    lda #$A0
    sta $2201           ; IRQs for SA-1 messages and character conversion
    cli
    stz $2200           ; release the SA-1

@first:                 ; message 1 arrives through the replacement vector
    lda $12
    beq @first
    lda $11
    cmp #$C1
    jne failFirst

    lda #$82            ; IRQ to the SA-1 with message 2
    sta $2200
@second:
    lda $10
    beq @second
    lda $11
    cmp #$82
    jne failSecond

    lda #$10            ; NMI to the SA-1
    sta $2200
@third:
    lda $10
    cmp #2
    bne @third
    lda $11
    cmp #$83
    jne failThird

    lda #$05            ; 4 bits per pixel, two characters a row
    sta $2231
    stz $2232
    stz $2233
    stz $2234
    stz $2235
    lda #$30            ; characters land at I-RAM $3000; this write starts type 1
    sta $2236
@fourth:
    lda $10
    cmp #3
    bne @fourth
    lda $11
    and #$20
    jeq failFourth

    stz $4300           ; DMA BW-RAM $40:0000 -> WRAM port, 128 bytes
    lda #$80
    sta $4301
    stz $4302
    stz $4303
    lda #$40
    sta $4304
    lda #$80
    sta $4305
    stz $4306
    stz $2181
    lda #$10
    sta $2182
    stz $2183
    lda #$01
    sta $420B
    lda #$80            ; end of conversion
    sta $2231
    FINISH 1, passText
failFirst:
    FINISH 2, firstText
failSecond:
    FINISH 3, secondText
failThird:
    FINISH 4, thirdText
failFourth:
    FINISH 5, fourthText

IrqHandler:
    rep #$20
    pha
    sep #$20
    lda $2300
    sta $11
    lda #$A0
    sta $2202
    inc $10
    rep #$20
    pla
    rti

IrqAlt:
    rep #$20
    pha
    sep #$20
    lda $2300
    sta $11
    lda #$A0
    sta $2202
    inc $12
    rep #$20
    pla
    rti

NmiHandler:
    rti

; ---- SA-1
Sa1Reset:
    clc
    xce
    rep #$38
    ldx #$07FF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$FF
    sta $222A           ; SA-1 I-RAM writes allowed
    lda #$80
    sta $2227           ; SA-1 BW-RAM writes allowed
    lda #$B0
    sta $2230           ; DMA on: character conversion type 1
    lda #$F0
    sta $220B
    lda #$90
    sta $220A           ; IRQ and NMI from the S-CPU
    lda #$5A
    sta $3100
    rep #$20
    lda #IrqAlt
    sta $220E
    sep #$20
    lda #$C1            ; message 1, S-CPU IRQ through $220E
    sta $2209
    cli
@wait:
    wai
    lda $3101
    beq @wait
    lda #$01            ; -7 / 2
    sta $2250
    lda #$F9
    sta $2251
    lda #$FF
    sta $2252
    lda #$02
    sta $2253
    stz $2254
    lda $2306
    sta $3104
    lda $2307
    sta $3105
    lda $2308
    sta $3106
    lda $2309
    sta $3107
    lda #$82            ; message 2
    sta $2209
    lda #100            ; timer IRQ at the start of line 100, waited for with WAI
    sta $2214
    stz $2215
    lda #$02
    sta $2210
    stz $2211
    lda #$D0
    sta $220A
@timer:
    wai
    lda $3103
    beq @timer
    stz $2210
    stz $2250
@busy:
    rep #$20
    inc $7000
    sep #$20
    lda $7000
    sta $2251
    sta $2253
    stz $2252
    stz $2254
    lda $2306
    sta $3110
    bra @busy

Sa1Irq:
    rep #$20
    pha
    sep #$20
    lda $2301
    bit #$40
    bne @timer
    sta $3101
    lda #$80
    sta $220B
    rep #$20
    pla
    rti
@timer:
    .a8
    lda #$54
    sta $3103
    lda #$40
    sta $220B
    rep #$20
    pla
    rti

Sa1Nmi:
    rep #$20
    pha
    sep #$20
    lda #$4E
    sta $3102
    lda #$83            ; message 3
    sta $2209
    lda #$10
    sta $220B
    rep #$20
    pla
    rti

.segment "RODATA"
passText:   .byte "sa1: release, messages, vectors and conversion OK", 0
firstText:  .byte "sa1: first message not seen through $220E", 0
secondText: .byte "sa1: SA-1 did not answer its IRQ", 0
thirdText:  .byte "sa1: SA-1 did not answer its NMI", 0
fourthText: .byte "sa1: conversion start raised no IRQ", 0
