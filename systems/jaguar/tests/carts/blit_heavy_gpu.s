        .gpu
        .org $F03000
        nop
