; Reads an unanswered card address and a soft switch into $11 and $12.
        .org $0300
        lda $C420
        sta $11
        lda $C0C0
        sta $12
here:   jmp here
