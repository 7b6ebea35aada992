; GPU: sums 64 longs of a DRAM table at $1000 and stores the sum at $2000, then stops
; itself by clearing its control register.
        .gpu
        .org $F03000
        movei #$1000, r1
        movei #64, r2
        moveq #0, r3
loop:   load (r1), r4
        addqt #4, r1
        subq #1, r2
        jr ne, loop
        add r4, r3              ; delay slot
        movei #$2000, r5
        store r3, (r5)
        movei #$F02114, r26     ; G_CTRL
        moveq #0, r27
        store r27, (r26)
        nop
