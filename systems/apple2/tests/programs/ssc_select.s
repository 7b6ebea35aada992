; Touches the slot 2 card page, which brings the card's ROM to $C800.
        .org $0300
        lda $C201
here:   jmp here
