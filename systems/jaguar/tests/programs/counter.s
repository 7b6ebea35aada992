; GPU: counts interrupts on line 2 until five have come, then stores the count at
; $2000 and stops. The handler unmasks interrupts through the flags register on its
; way out, in the delay slot of its return jump.
        .gpu
        .org $F03000
        movei #start, r0
        jump t, (r0)
        nop
        .org $F03020            ; line 2's vector
        movei #$F02100, r30
        load (r30), r29
        addqt #1, r20
        bclr #3, r29
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
start:  movei #$F03800, r31
        movei #$F02100, r1
        moveq #0, r20
        movei #$40, r2          ; enable line 2
        store r2, (r1)
        nop
idle:   cmpq #5, r20
        jr ne, idle
        nop
        movei #$2000, r5
        store r20, (r5)
        movei #$F02114, r26
        moveq #0, r27
        store r27, (r26)
        nop
