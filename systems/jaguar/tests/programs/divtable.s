; DSP: a table of 1/i in 16.16 for i = 1..8 at $3000 (the host sets 16.16 division).
        .dsp
        .org $F1B000
        movei #$3000, r1
        moveq #1, r2
        moveq #8, r9
loop:   movei #$10000, r3       ; 1.0
        move r2, r4
        shlq #16, r4            ; i.0
        div r4, r3
        store r3, (r1)
        addqt #4, r1
        cmp r2, r9
        jr ne, loop
        addqt #1, r2            ; delay slot
        movei #$F1A114, r26     ; D_CTRL
        moveq #0, r27
        store r27, (r26)
        nop
