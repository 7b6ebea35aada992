; GPU side of tom_gpu.s: computes two results for the 68000, then serves its mailbox in
; DRAM: a request n at $4190 is answered with 3n + 1 at $4194, a non-zero $419C makes it
; interrupt the 68000 (G_CTRL GO | CPUINT), and each interrupt 0 from the 68000 counts at
; $4198. Registers r27-r31 belong to the interrupt.
        .gpu
        .org $F03000
        movei #int0, r30        ; vector 0
        jump t, (r30)
        nop
        .org $F03010
start:  movei #$F04000, r31     ; interrupt stack
        movei #$F02100, r1
        movei #$10, r2          ; interrupt 0 enabled
        store r2, (r1)
        movei #$4180, r14
        moveq #0, r3            ; the sum of n * n for n = 100 .. 1
        movei #100, r4
sq:     move r4, r5
        mult r4, r5
        add r5, r3
        subq #1, r4
        jr ne, sq
        nop
        store r3, (r14)         ; 338,350
        movei #1000000, r7
        moveq #7, r8
        div r8, r7
        or r7, r7
        store r7, (r14+1)       ; 142,857
        moveq #1, r9
        store r9, (r14+2)       ; ready
        moveq #0, r10           ; the last request answered
        movei #loop, r6
loop:   load (r14+4), r11
        cmp r11, r10
        jr eq, nocmd
        nop
        move r11, r10
        move r11, r12
        add r12, r12
        add r11, r12
        addq #1, r12
        store r12, (r14+5)
nocmd:  load (r14+7), r13
        cmpq #0, r13
        jump eq, (r6)
        nop
        moveq #0, r13
        store r13, (r14+7)
        movei #$F02114, r15
        moveq #3, r13           ; GO | CPUINT
        store r13, (r15)
        jump t, (r6)
        nop

int0:   movei #$F02100, r30
        load (r30), r29
        movei #$4198, r28
        load (r28), r27
        addqt #1, r27
        store r27, (r28)
        bclr #3, r29            ; unmask on the way out
        bset #9, r29            ; and clear latch 0
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
        nop
