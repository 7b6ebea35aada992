@ The serial port with nothing on it: what each register reads back in each mode after
@ all ones are written (the start bit aside), and how long a multi-player transfer runs
@ at each baud rate (the parent's frame of 18 bits, timed by timer 0 from the start to
@ the busy bit's fall, polled).
        .syntax unified
        .arm
        .text
        .global main

        .include "expect.inc"

        @ Writes RCNT, then SIOCNT, and checks what SIOCNT reads
        .macro MODE rcnt, siocnt, reads, n
        ldr     r1, =\rcnt
        strh    r1, [r4, #0x14]
        ldr     r1, =\siocnt
        strh    r1, [r4, #0x08]
        ldrh    r2, [r4, #0x08]
        EXPECT  r2, \reads, \n
        .endm

main:   ldr     r0, =0x04000000
        add     r4, r0, #0x120          @ the serial block
        @ 1-4: SIOCNT in normal 8-bit, normal 32-bit, multi-player and UART mode: SI high
        @ in normal mode, SD high (ready) in multi-player mode, the receive FIFO empty in
        @ UART mode; bit 15 and normal mode's bits 4-6 read 0
        MODE    0x0000, 0xCF7F, 0x4F0F, 1
        MODE    0x0000, 0xDF7F, 0x5F0F, 2
        MODE    0x0000, 0xEF7F, 0x6F0B, 3
        MODE    0x0000, 0xFF7F, 0x7F2F, 4
        @ 5-6: general-purpose and JOY bus mode keep SIOCNT as written
        MODE    0x8000, 0x7F7F, 0x7F7F, 5
        MODE    0xC000, 0x7F7F, 0x7F7F, 6
        @ 7-8: RCNT has no bits 9-13
        ldr     r1, =0xBFFF
        strh    r1, [r4, #0x14]
        ldrh    r2, [r4, #0x14]
        EXPECT  r2, 0x81FF, 7
        ldr     r1, =0xFFFF
        strh    r1, [r4, #0x14]
        ldrh    r2, [r4, #0x14]
        EXPECT  r2, 0xC1FF, 8
        @ 9-10: JOYCNT keeps its IRQ enable, JOYSTAT its two general flags
        add     r5, r0, #0x140
        strh    r1, [r5]
        ldrh    r2, [r5]
        EXPECT  r2, 0x0040, 9
        strh    r1, [r5, #0x18]
        ldrh    r2, [r5, #0x18]
        EXPECT  r2, 0x0030, 10
        @ 11-13: JOY_RECV and JOY_TRANS keep their words; the halves beside RCNT and
        @ JOYCNT read 0
        ldr     r1, =0x89ABCDEF
        str     r1, [r5, #0x10]
        ldr     r2, [r5, #0x10]
        EXPECT  r2, 0x89ABCDEF, 11
        str     r1, [r5, #0x14]
        ldr     r2, [r5, #0x14]
        EXPECT  r2, 0x89ABCDEF, 12
        ldr     r2, [r4, #0x14]
        ldr     r3, [r5]
        orr     r2, r3, r2, lsr #16
        EXPECT  r2, 0x0040, 13          @ 0x136 and 0x142 give 0, JOYCNT 0x40
        @ 14-15: SIODATA32 and SIOMULTI2-3 keep their words in normal 32-bit mode
        mov     r1, #0
        strh    r1, [r4, #0x14]
        ldr     r1, =0x1000
        strh    r1, [r4, #0x08]
        ldr     r1, =0x12345678
        str     r1, [r4]
        ldr     r2, [r4]
        EXPECT  r2, 0x12345678, 14
        str     r1, [r4, #4]
        ldr     r2, [r4, #4]
        EXPECT  r2, 0x12345678, 15

        @ 16-19: multi-player transfers at 9,600, 38,400, 57,600 and 115,200 bits a second
        ldr     r1, =0x1234
        strh    r1, [r4, #0x0A]         @ SIOMLT_SEND
        mov     r6, #0
        mov     r7, #16
1:      ldr     r1, =0x2000
        strh    r1, [r4, #0x08]         @ multi-player mode, idle
        mov     r1, #0
        str     r1, [r0, #0x100]        @ timer 0 stopped, reload 0
        ldr     r1, =0x00800000
        orr     r2, r6, #0x2080
        str     r1, [r0, #0x100]        @ timer 0 on, prescaler 1
        strh    r2, [r4, #0x08]         @ start
2:      ldrh    r2, [r4, #0x08]
        tst     r2, #0x80
        bne     2b
        add     r1, r0, #0x100
        ldrh    r2, [r1]
        adr     r3, frames
        ldr     r3, [r3, r6, lsl #2]
        subs    r2, r2, r3              @ the count past the frame's length
        movlt   r0, r7
        blt     report
        cmp     r2, #96                 @ the start's store, the poll and the timer's read:
        movge   r0, r7                  @ less than a bit at 115,200
        bge     report
        add     r6, r6, #1
        add     r7, r7, #1
        cmp     r6, #4
        blt     1b
        @ 20-21: after a transfer nobody answered the parent's slot holds its own data,
        @ the children's all ones
        ldr     r2, [r4]
        EXPECT  r2, 0xFFFF1234, 20
        ldr     r2, [r4, #4]
        EXPECT  r2, 0xFFFFFFFF, 21
        mov     r0, #0
        b       report
        .align  2
frames: .word   31457, 7864, 5243, 2621 @ 18 x 2^24 / rate
        .ltorg
