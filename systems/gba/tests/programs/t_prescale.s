@ The timers' prescaler is one counter running freely from power-on, whose bits the
@ prescaler settings tap: starting a timer does not restart it. From IWRAM (one cycle a
@ fetch), timer 1 is started at a prescaler and polled until it steps (a 7-cycle loop, so
@ the step came at most 7 cycles before the loop's end); timer 0 is then started at a
@ delay after that and read twice: once before the divider's next step, once after it.
@ A free divider gives 0 then 1; one restarted with timer 0 would still read 0 the second
@ time, the read coming sooner than a whole period after timer 0's start. The 1024 divider's
@ steps are also the 64 one's (the last check).
        .syntax unified
        .arm
        .text
        .include "expect.inc"

        @ CHECK n, sync prescaler, timer 0's prescaler, rounds before the start, rounds
        @ to the first read, rounds to the second (a round 4 cycles)
        .macro CHECK n, sync, prescaler, start, first, second
        ldr     r0, =\sync
        ldr     r1, =\prescaler
        ldr     r2, =\start
        ldr     r3, =\first
        ldr     r5, =\second
        mov     lr, pc
        bx      r9
        EXPECT  r0, 0, \n
        EXPECT  r1, 1, \n + 1
        .endm

        .global main
main:   push    {lr}
        ldr     r4, =0x04000000
        add     r6, r4, #0x100
        TOIWRAM measure, measureEnd
        ldr     r9, =0x03001000
        @ 64: start about 30 cycles after the step, reads 10 and 50 cycles after it
        CHECK   0x10, 0x81, 0x81, 7, 2, 12
        @ 256: start about 100 after, reads 50 and 200 after the start
        CHECK   0x20, 0x82, 0x82, 25, 12, 50
        @ 1024: start about 500 after, reads 100 and 600 after the start
        CHECK   0x30, 0x83, 0x83, 125, 25, 150
        @ the 64 divider steps with the 1024 one: synchronised on 1024, timer 0 at 64
        CHECK   0x40, 0x83, 0x81, 5, 2, 12
        mov     r0, #0
        pop     {lr}
        b       report
        .ltorg

@ measure (copied to IWRAM): r0 = timer 1's control, r1 = timer 0's, r2, r3, r5 the
@ rounds; returns timer 0's two reads in r0 and r1.
        .balign 4
measure:
        push    {r4, r7, r8, lr}
        mov     r7, #0
        strh    r7, [r6, #2]
        strh    r7, [r6, #6]
        strh    r7, [r6]
        strh    r7, [r6, #4]
        strh    r0, [r6, #6]            @ timer 1 on
        ldrh    r8, [r6, #4]
2:      ldrh    r4, [r6, #4]            @ 7 cycles a round: until timer 1 steps
        cmp     r4, r8
        beq     2b
        mov     r7, r2
3:      subs    r7, r7, #1
        bne     3b
        strh    r1, [r6, #2]            @ timer 0 on
        mov     r7, r3
4:      subs    r7, r7, #1
        bne     4b
        ldrh    r0, [r6]
        mov     r7, r5
5:      subs    r7, r7, #1
        bne     5b
        ldrh    r1, [r6]
        mov     r7, #0
        strh    r7, [r6, #2]
        strh    r7, [r6, #6]
        pop     {r4, r7, r8, lr}
        bx      lr
measureEnd:
