@ A program that never stops computing, for speed measurements: ARM arithmetic,
@ multiplies and work-RAM traffic, then a Thumb loop, with the prefetcher on.
        .syntax unified
        .arm
        .text
        .global main
main:   ldr     r0, =0x04000204
        ldr     r1, =0x4317
        strh    r1, [r0]
        ldr     r0, =0x03002000
        ldr     r9, =0x02000000
        mov     r1, #1
arm:    mov     r2, #64
1:      add     r1, r1, r1, lsl #3
        eor     r1, r1, r1, lsr #7
        mul     r3, r1, r2
        str     r3, [r0, r2, lsl #2]
        ldr     r4, [r0, r2, lsl #2]
        add     r5, r4, r3
        stmia   r9, {r1-r5}
        ldmia   r9, {r4-r8}
        subs    r2, r2, #1
        bne     1b
        ldr     r3, =thumb + 1
        bx      r3

        .thumb
        .thumb_func
thumb:  movs    r2, #64
2:      lsls    r4, r1, #3
        adds    r1, r1, r4
        lsrs    r4, r1, #7
        eors    r1, r4
        str     r1, [r0, #4]
        ldr     r5, [r0, #4]
        push    {r1, r5}
        pop     {r4, r5}
        subs    r2, #1
        bne     2b
        ldr     r3, =arm
        bx      r3
        .align  2
        .ltorg
