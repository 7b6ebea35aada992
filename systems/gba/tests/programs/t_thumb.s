@ Thumb self-checks on the machine: ALU and shift forms, loads and stores of every
@ width, block transfers, high registers, long branches, BIOS calls from Thumb state
@ and an interrupt wait that returns into Thumb code.
        .syntax unified
        .arm
        .text
        .global main
main:   push    {lr}
        ldr     r0, =thumbMain + 1
        mov     lr, pc
        bx      r0
        pop     {lr}
        b       report                  @ r0 holds the result

        .thumb
        .macro CHECK reg, value, n
        ldr     r7, =\value
        cmp     \reg, r7
        beq     1f
        movs    r0, #\n
        pop     {r1}
        bx      r1
1:
        .endm

        .thumb_func
thumbMain:
        push    {lr}
        @ 1-4: shifts and carry
        movs    r1, #1
        lsls    r0, r1, #31
        lsrs    r0, r0, #32
        CHECK   r0, 0, 1
        ldr     r1, =0x80000000
        asrs    r0, r1, #31
        CHECK   r0, 0xFFFFFFFF, 2
        movs    r1, #32
        movs    r0, #1
        lsls    r0, r1                  @ by register 32
        CHECK   r0, 0, 3
        movs    r0, #0
        negs    r0, r0
        bcs     2f
        movs    r0, #4
        pop     {r1}
        bx      r1
2:      @ 5: multiply, 6: bit clear, 7: ADC chain
        movs    r0, #7
        movs    r1, #6
        muls    r0, r1
        CHECK   r0, 42, 5
        movs    r0, #0xFF
        movs    r1, #0x0F
        bics    r0, r1
        CHECK   r0, 0xF0, 6
        ldr     r0, =0xFFFFFFFF
        movs    r1, #1
        adds    r0, r0, r1
        movs    r0, #5
        adcs    r0, r1
        CHECK   r0, 7, 7
        @ 8-11: loads and stores
        ldr     r3, =0x03002000
        ldr     r0, =0x8899AABB
        str     r0, [r3]
        ldrb    r0, [r3, #1]
        CHECK   r0, 0xAA, 8
        movs    r1, #2
        ldrsh   r0, [r3, r1]
        CHECK   r0, 0xFFFF8899, 9
        movs    r1, #1
        ldrh    r0, [r3, r1]            @ odd address: rotated
        CHECK   r0, 0xBB0000AA, 10
        movs    r0, #0x12
        strb    r0, [r3, #3]
        ldr     r0, [r3]
        CHECK   r0, 0x1299AABB, 11
        @ 12-13: block transfer and SP-relative access
        movs    r0, #1
        movs    r1, #2
        movs    r2, #3
        adds    r4, r3, #0
        stmia   r4!, {r0-r2}
        subs    r4, #12
        ldmia   r4!, {r0-r2}
        adds    r0, r0, r1
        adds    r0, r0, r2
        CHECK   r0, 6, 12
        sub     sp, #8
        movs    r0, #99
        str     r0, [sp, #4]
        ldr     r1, [sp, #4]
        add     sp, #8
        CHECK   r1, 99, 13
        @ 14: high registers
        movs    r0, #40
        mov     r8, r0
        add     r8, r8
        mov     r0, r8
        CHECK   r0, 80, 14
        @ 15: long branch with link
        bl      double
        CHECK   r0, 160, 15
        @ 16-17: BIOS division and square root from Thumb state
        movs    r0, #200
        movs    r1, #9
        swi     6
        CHECK   r0, 22, 16
        CHECK   r1, 2, 17
        movs    r0, #169
        swi     8
        CHECK   r0, 13, 18
        @ 19: VBlank interrupt wait from Thumb returns here in Thumb state
        ldr     r3, =0x04000000
        movs    r0, #8
        strh    r0, [r3, #4]
        ldr     r2, =0x04000200
        movs    r0, #1
        strh    r0, [r2]
        swi     5
        swi     5
        ldr     r2, =0x03000000
        ldr     r0, [r2, #4]
        CHECK   r0, 2, 19
        movs    r0, #0
        pop     {r1}
        bx      r1

        .thumb_func
double: lsls    r0, r0, #1
        bx      lr
        .align  2
        .ltorg
