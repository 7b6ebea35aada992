; An SCB whose next pointer is itself: Suzy gives up after 4,096 and halts the machine.
        .setcpu "65C02"
        .include "lynx.inc"
        .segment "STARTUP"
start:  sei
        lda #1
        sta SUZYBUSEN
        lda #<scb
        sta SCBNEXTL
        lda #>scb
        sta SCBNEXTH
        lda #1
        sta SPRGO
        sta SUZYDONE
        lda #$55
        sta RESULT
        finish
scb:    .byte $C4, $04, $00     ; skip
        .word scb
