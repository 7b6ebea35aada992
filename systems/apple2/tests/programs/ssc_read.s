; Reads the slot 2 serial card's status into $10 and its data into $11.
        .org $0300
        lda $C0A9
        sta $10
        lda $C0A8
        sta $11
here:   jmp here
