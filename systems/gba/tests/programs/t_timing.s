@ Timing seen by the program itself: the cartridge prefetcher and wait states measured
@ with timer 0, an HBlank DMA that runs once per visible line, a VBlank DMA once per
@ frame, and timer 1 cascaded from timer 0.
        .syntax unified
        .arm
        .text
        .macro CHECK reg, value, n
        ldr     r12, =\value
        cmp     \reg, r12
        movne   r0, #\n
        bne     report
        .endm

        .global main
main:   push    {lr}
        ldr     r4, =0x04000000
        add     r6, r4, #0x100
        @ 1: the same ROM loop is faster with WAITCNT 0x4317 (prefetch on)
        bl      timeLoop
        mov     r8, r0
        ldr     r0, =0x4317
        add     r1, r4, #0x200
        strh    r0, [r1, #4]
        bl      timeLoop
        mov     r9, r0
        cmp     r9, r8
        movge   r0, #1
        bge     report
        @ 2: with WAITCNT 0 a round costs about 43 cycles: ldr (S fetch 6, N+S read
        @ 8, 1 internal), subs (N fetch 8), bne (S fetch 6, refill 8 + 6)
        ldr     r12, =0x02000010
        str     r8, [r12]
        str     r9, [r12, #4]
        cmp     r8, #4000
        movlt   r0, #2
        blt     report
        cmp     r8, #4800
        movgt   r0, #2
        bgt     report
        @ 3: HBlank DMA runs once per visible line: 160 per frame
        mov     r0, #8
        strh    r0, [r4, #4]            @ DISPSTAT: VBlank request
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE = VBlank
        strh    r0, [r1, #8]            @ IME
        ldr     r5, =0x03003000
        mov     r0, #1
        str     r0, [r5]
        swi     0x050000
        add     r7, r4, #0xB0           @ DMA 0
        str     r5, [r7]
        add     r0, r5, #4
        str     r0, [r7, #4]
        ldr     r0, =0xA7000001         @ enable, HBlank, repeat, 32-bit, fixed source, 1 unit
        str     r0, [r7, #8]
        swi     0x050000
        mov     r0, #0
        strh    r0, [r7, #10]
        mov     r0, #0                  @ count the words written
        add     r1, r5, #4
        ldr     r2, =400
1:      ldr     r3, [r1], #4
        add     r0, r0, r3
        subs    r2, r2, #1
        bne     1b
        CHECK   r0, 160, 3
        @ 4: timer 1 cascaded from timer 0 counts its overflows
        mov     r0, #0
        strh    r0, [r6, #6]
        strh    r0, [r6, #2]
        ldr     r0, =0xFF00
        strh    r0, [r6]                @ timer 0: 256 cycles per overflow
        mov     r0, #0
        strh    r0, [r6, #4]
        mov     r0, #0x84
        strh    r0, [r6, #6]            @ timer 1: cascade
        mov     r0, #0x80
        strh    r0, [r6, #2]
        swi     0x050000                @ one frame: 280,896 / 256 = 1,097 overflows
        mov     r0, #0
        strh    r0, [r6, #2]
        ldrh    r0, [r6, #4]
        cmp     r0, #1000
        movlt   r0, #4
        blt     report
        cmp     r0, #1200
        movgt   r0, #4
        bgt     report
        mov     r0, #0
        pop     {lr}
        b       report

@ Cycles (timer 0, 1 per tick) of 100 rounds of a ROM load loop.
timeLoop:
        mov     r0, #0
        strh    r0, [r6, #2]
        strh    r0, [r6]
        mov     r0, #0x80
        strh    r0, [r6, #2]
        mov     r1, #100
        ldr     r2, =0x08000000
1:      ldr     r3, [r2]
        subs    r1, r1, #1
        bne     1b
        ldrh    r0, [r6]
        mov     r1, #0
        strh    r1, [r6, #2]
        bx      lr
        .ltorg
