@ Timers started right after VBlankIntrWait: the BIOS's wait (its halt, the interrupt
@ entry, the crt's handler setting 0x03007FF8, the flag check and the return) places the
@ start against the display, and so against the free-running prescaler. From IWRAM (one
@ cycle a fetch) each round waits for a V-blank through the BIOS, starts timer 0 at once
@ at 1, 64, 256 or 1024 cycles a count and reads it at once, then after a delay (rounds of
@ 4 cycles) eight times 3 cycles apart, over the prescaler's first step: where that step
@ falls shows the start's phase to 3 cycles. Each round's nine readings and VCOUNT after
@ them go to 0x02000010 + 32 a round (halfwords); the test holds the values.
        .syntax unified
        .arm
        .text
        .include "expect.inc"

        @ ROUND where, prescaler, rounds before the eight reads (where: iwram runs the
        @ copy there, rom the routine in place)
        .macro ROUND where, prescaler, delay
        ldr     r9, =\prescaler
        ldr     r2, =\delay
        .ifc \where, iwram
        mov     lr, pc
        bx      r4
        .else
        bl      measure
        .endif
        .endm

        .global main
main:   push    {r4-r11, lr}
        ldr     r5, =0x04000000
        add     r6, r5, #0x100
        mov     r0, #0x0008
        strh    r0, [r5, #4]            @ DISPSTAT: the V-blank request
        mov     r0, #1
        add     r1, r5, #0x200
        strh    r0, [r1]                @ IE: V-blank
        TOIWRAM measure, measureEnd
        ldr     r4, =0x03001000
        ldr     r8, =0x02000010
        ROUND   iwram, 0x80, 1
        ROUND   iwram, 0x81, 1
        ROUND   iwram, 0x82, 1
        ROUND   iwram, 0x83, 241
        @ the same from ROM (4/2 wait states, no prefetch)
        ROUND   rom, 0x80, 11
        ROUND   rom, 0x81, 1
        ROUND   rom, 0x82, 8
        ROUND   rom, 0x83, 26
        mov     r0, #0
        pop     {r4-r11, lr}
        b       report
        .ltorg

@ measure (copied to IWRAM): r9 = timer 0's control, r2 the rounds before the eight reads;
@ the readings go to [r8], r8 steps on by 32.
        .balign 4
measure:
        push    {r4, lr}
        mov     r7, #0
        strh    r7, [r6, #2]            @ timer 0 off, reload 0
        strh    r7, [r6]
        mov     r4, r2
        swi     0x050000                @ VBlankIntrWait
        strh    r9, [r6, #2]            @ timer 0 on
        ldrh    r0, [r6]
        strh    r0, [r8]
        mov     r7, r4
1:      subs    r7, r7, #1
        bne     1b
        ldrh    r0, [r6]                @ eight reads, 3 cycles apart
        ldrh    r1, [r6]
        ldrh    r2, [r6]
        ldrh    r3, [r6]
        ldrh    r7, [r6]
        ldrh    r10, [r6]
        ldrh    r11, [r6]
        ldrh    r12, [r6]
        ldrh    lr, [r5, #6]            @ VCOUNT
        strh    r0, [r8, #2]
        strh    r1, [r8, #4]
        strh    r2, [r8, #6]
        strh    r3, [r8, #8]
        strh    r7, [r8, #10]
        strh    r10, [r8, #12]
        strh    r11, [r8, #14]
        strh    r12, [r8, #16]
        strh    lr, [r8, #18]
        mov     r7, #0
        strh    r7, [r6, #2]
        add     r8, r8, #32
        pop     {r4, lr}
        bx      lr
measureEnd:
