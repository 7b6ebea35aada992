; GPU side of tom_objects.s: idles with interrupt 3 enabled; each GPU object of the list
; interrupts it there, and the handler counts it at $4180 and writes OBF so the object
; processor goes on. Registers r27-r31 belong to the interrupt.
        .gpu
        .org $F03000
        .org $F03030            ; vector 3: the object processor's GPU object
        movei #gpuobj, r30
        jump t, (r30)
        nop
        .org $F03040
start:  movei #$F04000, r31     ; interrupt stack
        movei #$F02100, r1
        movei #$80, r2          ; interrupt 3 enabled
        store r2, (r1)
idle:   jr t, idle
        nop

gpuobj: movei #$F02100, r30
        load (r30), r29
        movei #$4180, r28       ; GPU objects seen
        load (r28), r27
        addqt #1, r27
        store r27, (r28)
        movei #$F00026, r28     ; OBF
        moveq #1, r27
        storew r27, (r28)
        bclr #3, r29            ; unmask on the way out
        bset #12, r29           ; and clear latch 3
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
        nop
