@ Sound FIFO DMA timing seen by the program: timer 0 drains FIFO A one byte per
@ overflow, and DMA 1 in special timing refills it with four words each time the FIFO
@ runs down to half, so one frame of 256-cycle overflows asks for one DMA per 16 of
@ them. Timer 1, cascaded, counts the overflows; the interrupt handler counts DMA 1.
        .syntax unified
        .arm
        .text

        .global main
main:   push    {lr}
        ldr     r0, =fifoIrq
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r4, =0x04000000
        add     r6, r4, #0x100
        ldr     r5, =0x03000010
        mov     r0, #0
        str     r0, [r5]
        @ Sound on; FIFO A on both sides at full volume, timer 0, emptied.
        mov     r0, #0x80
        strh    r0, [r4, #0x84]
        ldr     r0, =0x0B04
        strh    r0, [r4, #0x82]
        @ DMA 1: work RAM to FIFO A; enable, interrupt, special timing, words, repeat,
        @ fixed target.
        add     r7, r4, #0xBC
        ldr     r0, =0x02001000
        str     r0, [r7]
        ldr     r0, =0x040000A0
        str     r0, [r7, #4]
        ldr     r0, =0xF6400004
        str     r0, [r7, #8]
        @ Interrupts: VBlank and DMA 1.
        mov     r0, #8
        strh    r0, [r4, #4]
        add     r1, r4, #0x200
        ldr     r0, =0x201
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]
        swi     0x050000                @ start at a VBlank
        @ Timer 1 counts timer 0's overflows; timer 0 overflows every 256 cycles.
        mov     r0, #0
        strh    r0, [r6, #4]
        mov     r0, #0x84
        strh    r0, [r6, #6]
        ldr     r0, =0xFF00
        strh    r0, [r6]
        mov     r0, #0
        str     r0, [r5]
        mov     r0, #0x80
        strh    r0, [r6, #2]
        swi     0x050000                @ one frame
        mov     r0, #0
        strh    r0, [r6, #2]
        ldrh    r8, [r6, #4]            @ overflows
        ldr     r9, [r5]                @ DMA 1 transfers
        ldr     r12, =0x02000010
        str     r8, [r12]
        str     r9, [r12, #4]
        @ 1: about 280,896 / 256 = 1,097 overflows in the frame
        cmp     r8, #1000
        movlt   r0, #1
        blt     report
        ldr     r12, =1200
        cmp     r8, r12
        movgt   r0, #1
        bgt     report
        @ 2: one DMA per 16 bytes played, plus the first fill and the top-up to full:
        @ overflows <= 16 x transfers <= overflows + 48
        lsl     r10, r9, #4
        cmp     r10, r8
        movlt   r0, #2
        blt     report
        add     r11, r8, #48
        cmp     r10, r11
        movgt   r0, #2
        bgt     report
        @ 3: with the DMA stopped the FIFO runs dry and no further transfer starts
        mov     r0, #0
        strh    r0, [r7, #10]
        str     r0, [r5]
        mov     r0, #0x80
        strh    r0, [r6, #2]
        swi     0x050000
        mov     r0, #0
        strh    r0, [r6, #2]
        ldr     r0, [r5]
        cmp     r0, #0
        movne   r0, #3
        bne     report
        mov     r0, #0
        pop     {lr}
        b       report

@ Acknowledges the requests, records them for the interrupt-wait calls and counts
@ DMA 1 at 0x03000010.
fifoIrq:
        ldr     r1, [r0, #0x200]
        and     r1, r1, r1, lsr #16
        add     r3, r0, #0x200
        strh    r1, [r3, #2]
        ldr     r2, =0x03007FF8
        ldrh    r3, [r2]
        orr     r3, r3, r1
        strh    r3, [r2]
        tst     r1, #0x200
        ldrne   r2, =0x03000010
        ldrne   r3, [r2]
        addne   r3, r3, #1
        strne   r3, [r2]
        bx      lr
        .ltorg
