; Audio: channel 0 a square wave of 250 kHz / 256 / 2 (about 488 Hz) from a one-tap shift
; register, volume 64, on both sides.
        .setcpu "65C02"
        .include "lynx.inc"
        .segment "STARTUP"
start:  sei
        stz MSTEREO
        lda #64
        sta AUD0VOL
        lda #$01
        sta AUD0FEED
        sta AUD0SHFT
        stz AUD0CTLB
        lda #255
        sta AUD0BKUP
        sta AUD0CNT
        lda #$1A                ; reload, count, 250 kHz
        sta AUD0CTLA
        finish
