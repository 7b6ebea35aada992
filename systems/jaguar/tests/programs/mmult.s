; GPU: one row of a matrix product. The vector (2, -3, 5) sits in the other bank as
; packed words; the host points mtxa at the row before each run. Result at $2000.
        .gpu
        .org $F03000
        movei #$FFFD0002, r0    ; elements 2, -3
        moveq #5, r1
        moveta r0, r0
        moveta r1, r1
        movei #$2000, r5
        moveq #0, r6
        mmult r0, r7
        store r7, (r5)
        movei #$F02114, r26
        moveq #0, r27
        store r27, (r26)
        nop
