@ Multiplies as a program on the console sees them: the flags a multiply leaves (C the
@ multiplier array's own carry, read back with MRS) and the internal cycles each form
@ takes by its operand's significant bytes (timer 0 at one count a cycle, eight of the
@ instruction against eight MOVs, ARM code in ROM with the prefetcher off and in IWRAM,
@ Thumb MUL in ROM). In ROM with the prefetcher off the fetch after the internal cycles
@ is non-sequential (WAITCNT 0: 5 cycles for its first halfword, not 3), 2 more an
@ instruction (r10), as for a shift by a register. Then ArcTan's results in r0, r1, r3,
@ and the BIOS's Div, DivArm and Sqrt timed against each other.
        .syntax unified
        .arm
        .text
        .include "expect.inc"
        .macro FLAGS n, op, lo, hi, rm, rs, in, want
        ldr     r0, =\lo
        ldr     r1, =\hi
        ldr     r2, =\rm
        ldr     r3, =\rs
        msr     cpsr_f, #(\in << 28)
        \op
        mrs     r8, cpsr
        lsr     r8, r8, #28
        cmp     r8, #\want
        movne   r0, #\n
        bne     report
        .endm
        @ N = 8, Z = 4, C = 2, V = 1
        .macro TIMED n, routine, operand, internal
        ldr     r2, =\operand
        ldr     r0, =\routine
        bl      timeIt
        sub     r0, r0, r10, lsl #3
        cmp     r0, #(8 * \internal)
        movne   r0, #\n
        bne     report
        .endm

        @ Thumb MULS r1, r2 with r2 = 1 keeps r1, the multiplier.
        .macro THUMBTIMED n, multiplier, internal
        ldr     r1, =\multiplier
        ldr     r0, =thumbMul8 + 1
        bl      timeIt
        sub     r0, r0, r10, lsl #3
        cmp     r0, #(8 * \internal)
        movne   r0, #\n
        bne     report
        .endm

        @ SWITIME call, r0, r1: the call's cycles in r2 (timer 0 around the SWI).
        .macro SWITIME call, a, b
        ldr     r0, =\a
        ldr     r1, =\b
        mov     r12, #0
        strh    r12, [r6, #2]
        strh    r12, [r6]
        mov     r12, #0x80
        strh    r12, [r6, #2]
        swi     \call
        ldrh    r2, [r6]
        mov     r12, #0
        strh    r12, [r6, #2]
        .endm

        .global main
main:   push    {lr}
        ldr     r4, =0x04000000
        add     r6, r4, #0x100
        FLAGS   1, "umulls r0, r1, r2, r3", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 10
        FLAGS   2, "umulls r0, r1, r2, r3", 0, 0, 0x80000000, 0x80000000, 0, 2
        FLAGS   3, "umulls r0, r1, r2, r3", 0, 0, 0x7F, 0xFFFFFFFF, 2, 0
        FLAGS   4, "smulls r0, r1, r2, r3", 0, 0, 0xFFFFFFFF, 0x81, 0, 10
        FLAGS   5, "smulls r0, r1, r2, r3", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 2, 0
        FLAGS   6, "smlals r0, r1, r2, r3", 0x80, 0, 0xFFFFFFFF, 0x80, 2, 4
        FLAGS   7, "muls r0, r2, r3", 0, 0, 0xFFFFFFFF, 0x81, 0, 10
        FLAGS   8, "muls r0, r2, r3", 0, 0, 0x80, 0x12345678, 0, 2
        FLAGS   9, "umulls r0, r1, r2, r3", 0, 0, 0, 0, 11, 5   @ V is kept
        @ Timing in ROM (WAITCNT 0, the prefetcher off): m internal cycles, 1 to 4 by
        @ the operand's significant bytes (signed: all ones count as none), one more
        @ for MLA and the long forms, two for the long accumulates; the fetch after
        @ them non-sequential.
        mov     r10, #2
        TIMED   0x10, mul8, 0xFF, 1
        TIMED   0x11, mul8, 0xFFFFFF80, 1
        TIMED   0x12, mul8, 0x1FF, 2
        TIMED   0x13, mul8, 0xFFFF0000, 2
        TIMED   0x14, mul8, 0x10000, 3
        TIMED   0x15, mul8, 0xFF000000, 3
        TIMED   0x16, mul8, 0x1000000, 4
        TIMED   0x17, mul8, 0x80000000, 4
        TIMED   0x18, mla8, 0xFF, 2
        TIMED   0x19, mla8, 0x7FFFFFFF, 5
        TIMED   0x1A, umull8, 0xFF, 2
        TIMED   0x1B, umull8, 0xFFFFFFFF, 5
        TIMED   0x1C, umull8, 0xFFFF, 3
        TIMED   0x1D, smull8, 0xFFFFFFFF, 2
        TIMED   0x1E, smull8, 0xFFFF8000, 3
        TIMED   0x1F, umlal8, 0xFF, 3
        TIMED   0x20, umlal8, 0x80000000, 6
        TIMED   0x21, smlal8, 0x80000000, 6
        TIMED   0x22, smlal8, 0xFFFFFF00, 3
        TIMED   0x23, shift8, 0, 1          @ an ALU operation shifting by a register
        @ With the prefetcher on (3/1) it reads on in the internal cycles, a halfword every
        @ two: eight instructions run at its word every four cycles, so up to three
        @ internal cycles cost what a MOV does, four one more.
        ldr     r12, =0x4014
        str     r12, [r4, #0x204]
        mov     r10, #0
        TIMED   0x24, mul8, 0xFF, 0
        TIMED   0x25, umlal8, 0xFF, 0
        TIMED   0x26, mul8, 0x1000000, 1
        mov     r12, #0
        str     r12, [r4, #0x204]
        @ The same from IWRAM: the routines copied there.
        TOIWRAM nop8, routinesEnd
        ldr     r9, =0x03001000
        ldr     r12, =nop8
        sub     r9, r9, r12             @ timeIt moves each routine's address by r9
        mov     r10, #0                 @ work RAM has no bursts to lose
        TIMED   0x30, mul8, 0x100, 2
        TIMED   0x31, umlal8, 0x12345678, 6
        TIMED   0x32, smull8, 0xFFFFFF00, 2
        TIMED   0x33, shift8, 0, 1
        mov     r9, #0
        mov     r10, #2
        @ Thumb MUL Rd, Rs: the multiplier is the old Rd (here its product keeps it).
        mov     r2, #1
        THUMBTIMED 0x40, 0, 1
        THUMBTIMED 0x41, 0xFFFF0000, 2
        THUMBTIMED 0x42, 0x00FF0000, 3
        THUMBTIMED 0x43, 0x80000000, 4
        @ ArcTan (SWI 9): the angle, minus the square in r1, the polynomial in r3.
        ldr     r0, =0x2000
        swi     0x090000
        ldr     r12, =0x12E4
        cmp     r0, r12
        movne   r0, #0x50
        bne     report
        ldr     r12, =0xFFFFF000
        cmp     r1, r12
        movne   r0, #0x51
        bne     report
        ldr     r12, =0x9720
        cmp     r3, r12
        movne   r0, #0x52
        bne     report
        @ Div, DivArm and Sqrt run in the BIOS: a Div's time grows with its quotient's
        @ length (a shift-and-subtract round a bit), DivArm is Div and three MOVs, Sqrt's
        @ time follows its operand's top bit. Each call timed by timer 0 from ROM (the
        @ same way in and out for all), r7 and r8 two of them.
        SWITIME 0x060000, 0x7FFFFFFF, 1
        mov     r7, r2
        SWITIME 0x060000, 1, 0x7FFFFFFF
        sub     r7, r7, r2
        EXPECT  r7, 30 * 14, 0x60         @ 31 quotient bits against 1
        SWITIME 0x060000, 100, 7
        mov     r7, r2
        SWITIME 0x070000, 7, 100
        sub     r7, r2, r7
        EXPECT  r7, 3, 0x61
        EXPECT  r0, 14, 0x62
        SWITIME 0x080000, 0xFFFFFFFF, 0
        mov     r7, r2
        EXPECT  r0, 0xFFFF, 0x63
        SWITIME 0x080000, 0, 0
        sub     r7, r7, r2
        EXPECT  r7, 151 - 96, 0x64
        mov     r0, #0
        pop     {lr}
        b       report

@ timeIt: r0 = a routine (+ r9), r1-r3 its operands. Returns in r0 its cycles less those
@ of the same call to eight MOVs.
timeIt: push    {r4, r5, lr}
        add     r0, r0, r9
        mov     r5, r0
        ldr     r0, =nop8
        tst     r5, #1
        ldrne   r0, =thumbNop8 + 1
        add     r0, r0, r9
        bl      timeOne
        mov     r4, r0
        mov     r0, r5
        bl      timeOne
        sub     r0, r0, r4
        pop     {r4, r5, lr}
        bx      lr

timeOne:
        push    {r1, lr}
        mov     r12, #0
        strh    r12, [r6, #2]
        strh    r12, [r6]
        mov     r12, #0x80
        strh    r12, [r6, #2]
        mov     lr, pc
        bx      r0
        ldrh    r0, [r6]
        mov     r12, #0
        strh    r12, [r6, #2]
        pop     {r1, lr}
        bx      lr
        .ltorg

        @ Eight of one ARM instruction, then a return.
        .macro EIGHT label, insn:vararg
\label: .rept   8
        \insn
        .endr
        bx      lr
        .endm
        .balign 4
        EIGHT   nop8, mov r0, r0
        EIGHT   mul8, mul r0, r1, r2
        EIGHT   mla8, mla r0, r1, r2, r3
        EIGHT   umull8, umull r0, r3, r1, r2
        EIGHT   smull8, smull r0, r3, r1, r2
        EIGHT   umlal8, umlal r0, r3, r1, r2
        EIGHT   smlal8, smlal r0, r3, r1, r2
        EIGHT   shift8, add r0, r1, r2, lsl r3
routinesEnd:
        .thumb
        .balign 4
thumbNop8:
        .rept   8
        movs    r1, r1
        .endr
        bx      lr
thumbMul8:
        .rept   8
        muls    r1, r2
        .endr
        bx      lr
        .arm
