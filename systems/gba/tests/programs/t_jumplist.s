@ SoundGetJumpList (SWI 0x2A) timed and read back: timer 0 counts every cycle from just
@ before the call to just after it (the timed code runs in internal work RAM), then the 36
@ words the call wrote are compared with the console BIOS's entry addresses (odd: Thumb)
@ and the timer with the console's count.
        .syntax unified
        .arm
        .text
        .global main
main:   push    {lr}
        adr     r0, timed               @ copy the timed code to internal work RAM
        adr     r1, timedEnd
        ldr     r2, =0x03001000
1:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        blt     1b
        ldr     r4, =0x04000100         @ timer 0
        ldr     r0, =0x03000100         @ the list goes to internal work RAM
        ldr     r1, =0x00800000
        mov     r2, #0
        str     r2, [r4]                @ timer 0 stopped, reload 0
        ldr     r12, =0x03001000
        mov     lr, pc
        bx      r12
        ldr     r1, =0x02000010
        str     r5, [r1]                @ the count, for a look on failure
        ldr     r0, =0x03000100
        adr     r1, console
        mov     r2, #0
2:      ldr     r3, [r0], #4
        ldr     r12, [r1], #4
        cmp     r3, r12
        addne   r0, r2, #1              @ checks 1-36: the entries
        bne     report
        add     r2, r2, #1
        cmp     r2, #36
        blt     2b
        ldr     r12, =0x04DA
        cmp     r5, r12
        movne   r0, #37                 @ check 37: the call's cycles
        bne     report
        mov     r0, #0
        b       report
timed:  str     r1, [r4]                @ timer 0 on, a count every cycle
        swi     0x2A0000
        ldrh    r5, [r4]
        bx      lr
timedEnd:
console:
        .word   0x2665, 0x26CF, 0x26EF, 0x2709, 0x271D, 0x2665, 0x2665, 0x2665, 0x2665
        .word   0x274B, 0x2755, 0x2769, 0x277B, 0x27A9, 0x27BB, 0x27CF, 0x27E3, 0x27F5
        .word   0x2805, 0x280F, 0x281F, 0x2665, 0x2665, 0x2837, 0x2665, 0x2665, 0x2665
        .word   0x284B, 0x2665, 0x2629, 0x170B, 0x23E7, 0x1535, 0x159D, 0x23C7, 0x23B1
        .ltorg
