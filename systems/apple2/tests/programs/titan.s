; Writes the speed byte the test puts at $0340 to the accelerator's $C086, then waits.
        .org $0300
        lda $0340
        sta $C086
here:   jmp here
