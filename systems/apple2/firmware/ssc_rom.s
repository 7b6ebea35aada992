; A Super Serial Card ROM of this project's own, for the tests: 2,048 bytes whose
; last 256 are the slot page. Touching the slot page selects the card's $C800 space;
; the page only tells where it is and returns.
        .setcpu "65C02"
        .org    $0000
        .byte   "VANTILE SSC STAND-IN"
        .res    $0700 - *, $EA
slot:   ldx     #$20            ; $Cn01: $20
        lda     #$00
        rts
        .res    $0800 - *, $00
