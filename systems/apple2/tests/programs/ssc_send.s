; Sends "HI" through the slot 2 serial card.
        .org $0300
        lda #'H'
        sta $C0A8
        lda #'I'
        sta $C0A8
here:   jmp here
