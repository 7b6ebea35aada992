; Turns the slot 2 serial card's receive interrupt on.
        .org $0300
        lda #$09
        sta $C0AA
here:   jmp here
