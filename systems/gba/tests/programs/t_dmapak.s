@ What short transfers between the game pak and elsewhere cost, timed by timer 0 around
@ an immediate DMA 3 of one unit, each against the same transfer to internal work RAM
@ (one cycle a unit there), so that the start-up and the code around it cancel out. With
@ WAITCNT 0 a ROM halfword costs 5 cycles non-sequential and 3 sequential, and a transfer
@ with both ends in the game pak takes two internal cycles more than others.
        .syntax unified
        .arm
        .text
        .global main

        @ Times one transfer from r1 to r2 with control r3; the count in r4.
time:   mov     r5, #0
        str     r5, [r0, #0x100]        @ timer 0 stopped, reload 0
        ldr     r5, =0x00800000
        str     r1, [r0, #0xD4]
        str     r2, [r0, #0xD8]
        str     r5, [r0, #0x100]        @ timer 0 on, prescaler 1
        str     r3, [r0, #0xDC]
        nop
        add     r4, r0, #0x100
        ldrh    r4, [r4]
        bx      lr

        @ Check N: the transfer from SRC to DST with CONTROL costs DIFF more than the one
        @ from SRC to internal work RAM.
        .macro  COMPARE src, dst, control, diff, n
        ldr     r1, =\src
        ldr     r2, =0x03001000
        ldr     r3, =\control
        bl      time
        mov     r6, r4
        ldr     r1, =\src
        ldr     r2, =\dst
        ldr     r3, =\control
        bl      time
        sub     r4, r4, r6
        cmp     r4, #\diff
        movne   r0, #\n
        bne     report
        .endm

main:   ldr     r0, =0x04000000
        mov     r1, #0
        str     r1, [r0, #0x204]        @ WAITCNT 0, no prefetch
        @ 1-2: to ROM (the write is lost but takes its time), from ROM, 16 and 32 bits
        COMPARE 0x08000100, 0x08000200, 0x80000001, 6, 1
        COMPARE 0x08000100, 0x08000200, 0x84000001, 9, 2
        @ 3-4: from work RAM to ROM: only the write's cost differs
        COMPARE 0x02000000, 0x08000200, 0x80000001, 4, 3
        COMPARE 0x02000000, 0x08000200, 0x84000001, 7, 4
        @ 5-6: two units: the second access to ROM is sequential
        COMPARE 0x08000100, 0x08000200, 0x80000002, 8, 5
        COMPARE 0x08000100, 0x08000200, 0x84000002, 14, 6
        mov     r0, #0
        b       report
        .ltorg
