@ ARM and Thumb self-checks, BIOS arithmetic and memory calls, DMA and timers with
@ interrupts. Each check that fails reports its number.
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
        @ 1-3: multiply, carry chain, register shift by 33
        mov     r1, #3
        mov     r2, #5
        mul     r0, r1, r2
        CHECK   r0, 15, 1
        mvn     r1, #0
        adds    r0, r1, #1
        adc     r0, r0, #0
        CHECK   r0, 1, 2
        mov     r1, #1
        mov     r2, #33
        mov     r0, r1, lsl r2
        CHECK   r0, 0, 3
        @ 4: rotated unaligned load
        ldr     r4, =0x03001000
        ldr     r1, =0x11223344
        str     r1, [r4]
        ldr     r0, [r4, #1]
        CHECK   r0, 0x44112233, 4
        @ 5: store and load multiple
        mov     r1, #1
        mov     r2, #2
        mov     r3, #3
        stmia   r4, {r1-r3}
        ldmia   r4, {r5-r7}
        add     r0, r5, r6
        add     r0, r0, r7
        CHECK   r0, 6, 5
        @ 6: long multiply
        mvn     r1, #0
        mov     r2, #2
        umull   r0, r3, r1, r2
        CHECK   r3, 1, 6
        @ 7-8: BIOS division and square root
        mov     r0, #100
        mov     r1, #7
        swi     0x060000
        CHECK   r0, 14, 7
        CHECK   r1, 2, 8
        ldr     r0, =144
        swi     0x080000
        CHECK   r0, 12, 9
        mvn     r0, #99                 @ -100 / 7
        mov     r1, #7
        swi     0x060000
        CHECK   r0, 0xFFFFFFF2, 10
        CHECK   r3, 14, 11
        @ 12: Thumb code through BX
        ldr     r0, =thumbSum + 1
        mov     lr, pc
        bx      r0
        CHECK   r0, 55, 12
        @ 13: DMA 3 immediate copy of 8 words
        ldr     r0, =0x040000D4
        ldr     r1, =pattern
        ldr     r2, =0x03001100
        str     r1, [r0]
        str     r2, [r0, #4]
        ldr     r3, =0x84000008         @ enable, 32-bit, count 8
        str     r3, [r0, #8]
        ldr     r0, [r2, #28]
        CHECK   r0, 0x88888888, 13
        @ 14: CpuSet fill of 16 halfwords
        ldr     r0, =0x03001200
        ldr     r1, =0xABCD
        strh    r1, [r0]
        ldr     r1, =0x03001204
        ldr     r2, =0x01000010         @ fill, 16 halfwords
        swi     0x0B0000
        ldr     r1, =0x03001204
        ldrh    r0, [r1, #30]
        CHECK   r0, 0xABCD, 14
        @ 15: LZ77 "ABABABAB"
        ldr     r0, =lzdata
        ldr     r1, =0x03001300
        swi     0x110000
        ldr     r1, =0x03001300
        ldr     r0, [r1, #4]
        CHECK   r0, 0x42414241, 15
        @ 16: arc tangent of two values: 45 degrees
        mov     r0, #100
        mov     r1, #100
        swi     0x0A0000
        CHECK   r0, 0x2000, 16
        @ 17: timer 0 overflow interrupts while halted
        ldr     r4, =0x04000000
        add     r6, r4, #0x100
        mov     r0, #8
        add     r1, r4, #0x200
        strh    r0, [r1]                @ IE = timer 0
        mov     r0, #1
        strh    r0, [r1, #8]            @ IME
        ldr     r0, =0xFF00
        strh    r0, [r6, #0x00]        @ reload: 256 ticks
        mov     r0, #0xC1               @ enable, IRQ, prescaler 64
        strh    r0, [r6, #0x02]
1:      swi     0x020000                @ halt until an interrupt
        ldr     r2, =0x03000000
        ldr     r0, [r2]
        cmp     r0, #3
        blt     1b
        mov     r0, #0
        strh    r0, [r6, #0x02]
        @ 3 overflows of 256 × 64 cycles: at least 49,152 cycles went by
        @ 18: cascade: timer 2 at 1 cycle per tick, timer 3 counts its overflows
        ldr     r0, =0xFFF0
        strh    r0, [r6, #0x08]
        mov     r0, #0
        strh    r0, [r6, #0x0C]
        mov     r0, #0x84               @ enable, cascade
        strh    r0, [r6, #0x0E]
        mov     r0, #0x80
        strh    r0, [r6, #0x0A]
        mov     r5, #200
2:      subs    r5, r5, #1
        bne     2b
        ldrh    r0, [r6, #0x0C]
        cmp     r0, #10
        movlt   r0, #18
        blt     report
        @ 19: VBlank interrupt wait counts frames
        mov     r0, #8
        strh    r0, [r4, #4]            @ DISPSTAT: VBlank request
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]                @ IE = VBlank
        ldr     r2, =0x03000000
        mov     r0, #0
        str     r0, [r2, #4]
        swi     0x050000
        swi     0x050000
        swi     0x050000
        ldr     r2, =0x03000000
        ldr     r0, [r2, #4]
        CHECK   r0, 3, 19
        mov     r0, #0
        pop     {lr}
        b       report

pattern: .word 0x11111111, 0x22222222, 0x33333333, 0x44444444
        .word 0x55555555, 0x66666666, 0x77777777, 0x88888888
lzdata: .word 0x00000810
        .byte 0x20, 'A', 'B', 0x30, 0x01, 0, 0, 0
        .ltorg

@ Thumb: sum of 1..10 through a called routine, with push and pop.
        .thumb
        .thumb_func
thumbSum:
        push    {r4, lr}
        movs    r0, #0
        movs    r4, #10
1:      bl      addR4
        subs    r4, #1
        bne     1b
        pop     {r4}
        pop     {r1}
        bx      r1
        .thumb_func
addR4:  adds    r0, r0, r4
        bx      lr
        .align  2
