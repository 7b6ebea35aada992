; A 32 KB cartridge at $8000 with a POKEY at $4000, a 2600 joystick in the left port and
; nothing in the right, as its header declares. It plays a tone on the POKEY, keeps
; eight RANDOM reads at $2010-$2017 and sets $2020 = $55; then, with both ports in
; two-button mode, copies INPT0 and INPT4 (left port) and INPT5 (right) to $2030-$2032
; every pass of its loop.
        processor 6502
HDR_SIZE  = $8000
HDR_TYPE  = $0001
HDR_PORT0 = 5
HDR_PORT1 = 0
        include "header.inc"
        include "pokey.inc"

        org $0080
        rorg $8000
start   sei
        cld
        ldx #$FF
        txs
        lda #$60                ; MARIA's DMA off
        sta $3C
        lda #0
        sta $400F               ; SKCTL: reset
        sta $4008               ; AUDCTL
        lda #3
        sta $400F
        lda #$1F
        sta $4000               ; AUDF1
        lda #$AF
        sta $4001               ; AUDC1: pure tone, volume 15
        sta $4009               ; STIMER
        RANDOMS $400A
        lda #$14                ; both ports in two-button mode
        sta $0283
        lda #0
        sta $0282
loop    lda $08
        sta $2030
        lda $0C
        sta $2031
        lda $0D
        sta $2032
        jmp loop
nothing rti

        org $0080 + $7FFA
        rorg $FFFA
        .word nothing, start, nothing
