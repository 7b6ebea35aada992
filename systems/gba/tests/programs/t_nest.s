@ The common nested interrupt dispatcher, as games build it: copied to 0x03000000, it
@ reads IE & IF, acknowledges the request it serves, saves SPSR, IME and lr on the IRQ
@ stack, calls the routine in system mode with interrupts on, goes back to IRQ mode with
@ MSR CPSR setting the I flag, pops the frame, restores IME and SPSR and returns with
@ BX LR. Timer 1 requests every 1,500 cycles and VBlank every frame, the VBlank routine
@ runs long enough for timer requests to nest inside it, and sound DMA 1 and 2 feed both
@ FIFOs from the cartridge. An interrupt taken after the MSR that set the I flag
@ overwrites lr_irq and SPSR_irq and the program hangs in the dispatcher.
@ Results in EWRAM (the test reads them): 0x02000010 VBlanks, 0x14 timer 1 requests,
@ 0x18 timer 1 count at the first VBlank, 0x1C at the latest, 0x20 the main loop's
@ heartbeat, 0x24 timer requests served inside the VBlank routine, 0x28 the deepest
@ nesting (bytes on the IRQ stack, 40 a level: a timer request, VBlank inside it and
@ a timer request inside that make three), 0x2C requests served that were neither VBlank nor timer 1.
        .syntax unified
        .arm
        .text

        .equ    results, 0x02000010
        .equ    timerPeriod, 1500

        .global main
main:   ldr     r5, =results
        mov     r0, #0
        mov     r1, #0
8:      str     r0, [r5, r1]
        add     r1, r1, #4
        cmp     r1, #0x20
        blt     8b
        @ The dispatcher to IWRAM, and its address where the BIOS calls it.
        ldr     r0, =nest
        ldr     r1, =nestEnd
        mov     r2, #0x03000000
9:      ldr     r3, [r0], #4
        str     r3, [r2], #4
        cmp     r0, r1
        blt     9b
        mov     r0, #0x03000000
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     r4, =0x04000000
        @ Sound on; FIFO A and B at full volume on both sides, both on timer 0, emptied.
        mov     r0, #0x80
        strh    r0, [r4, #0x84]
        ldr     r0, =0xBB0C
        strh    r0, [r4, #0x82]
        bl      startSound
        @ Timer 0 the sample rate (512 cycles), timer 1 the fast interrupt.
        add     r6, r4, #0x100
        ldr     r0, =0x10000 - 512
        strh    r0, [r6]
        mov     r0, #0x80
        strh    r0, [r6, #2]
        ldr     r0, =0x10000 - timerPeriod
        strh    r0, [r6, #4]
        mov     r0, #0xC0
        strh    r0, [r6, #6]
        @ Interrupts: VBlank and timer 1.
        mov     r0, #8
        strh    r0, [r4, #4]
        add     r1, r4, #0x200
        mov     r0, #0x11
        strh    r0, [r1]
        mov     r0, #1
        strh    r0, [r1, #8]
        @ The main loop: a heartbeat, a multiply and cartridge reads, for ever.
        ldr     r6, =0x08000000
1:      ldr     r0, [r5, #0x10]
        add     r0, r0, #1
        str     r0, [r5, #0x10]
        mul     r1, r0, r0
        ldr     r2, [r6, r1, lsr #20]
        ldrh    r3, [r6, #0xC0]
        b       1b

@ Restarts DMA 1 and 2 at the start of the cartridge: special timing, words, repeat,
@ fixed target (the FIFOs).
startSound:
        ldr     r2, =0x040000BC
        mov     r0, #0
        strh    r0, [r2, #10]
        strh    r0, [r2, #22]
        mov     r0, #0x08000000
        str     r0, [r2]
        str     r0, [r2, #12]
        ldr     r0, =0x040000A0
        str     r0, [r2, #4]
        add     r0, r0, #4
        str     r0, [r2, #16]
        ldr     r0, =0xB640
        strh    r0, [r2, #10]
        strh    r0, [r2, #22]
        bx      lr

@ VBlank: counts, notes the timer count, runs some 4,000 cycles (timer requests nest in
@ here) and restarts the sound DMA.
onVBlank:
        push    {r4-r6, lr}
        ldr     r5, =results
        ldr     r0, [r5, #0x04]
        str     r0, [r5, #0x0C]
        ldr     r1, [r5]
        cmp     r1, #0
        streq   r0, [r5, #0x08]
        add     r1, r1, #1
        str     r1, [r5]
        ldr     r0, =inVBlank
        mov     r1, #1
        str     r1, [r0]
        mov     r4, #500
2:      subs    r4, r4, #1
        bne     2b
        bl      startSound
        ldr     r0, =inVBlank
        mov     r1, #0
        str     r1, [r0]
        pop     {r4-r6, lr}
        bx      lr

@ Timer 1: counts with interrupts off (a VBlank nesting between the load and the store
@ would lose the timer requests served inside it).
onTimer1:
        mrs     r3, cpsr
        orr     r1, r3, #0x80
        msr     cpsr_c, r1
        ldr     r2, =results
        ldr     r0, [r2, #0x04]
        add     r0, r0, #1
        str     r0, [r2, #0x04]
        ldr     r0, =inVBlank
        ldr     r0, [r0]
        cmp     r0, #0
        ldrne   r0, [r2, #0x14]
        addne   r0, r0, #1
        strne   r0, [r2, #0x14]
        msr     cpsr_c, r3
        bx      lr

onOther:
        ldr     r2, =results
        ldr     r0, [r2, #0x1C]
        add     r0, r0, #1
        str     r0, [r2, #0x1C]
        bx      lr
        .ltorg

@ The dispatcher, run from 0x03000000 (position independent: its literals travel with it).
nest:   mov     r1, #0x04000000
        ldr     r3, [r1, #0x200]!       @ r1 = 0x04000200; IE | IF << 16
        and     r3, r3, r3, lsr #16
        ands    r0, r3, #1              @ VBlank first, then timer 1, else all the rest
        ldrne   r12, 20f
        bne     21f
        ands    r0, r3, #0x10
        ldrne   r12, 22f
        bne     21f
        mov     r0, r3
        ldr     r12, 23f
21:     strh    r0, [r1, #2]            @ acknowledge the one served
        ldrh    r2, [r1, #8]            @ IME
        mrs     r0, spsr
        stmfd   sp!, {r0-r2, lr}
        @ The depth of nesting: bytes on the IRQ stack (40 a level).
        ldr     r3, 24f
        sub     r3, r3, sp
        ldr     r2, 25f
        ldr     r0, [r2]
        cmp     r3, r0
        strgt   r3, [r2]
        mrs     r3, cpsr
        bic     r3, r3, #0xDF
        orr     r3, r3, #0x1F           @ system mode, interrupts on
        msr     cpsr_c, r3
        push    {lr}
        mov     lr, pc
        bx      r12
        pop     {lr}
        mrs     r3, cpsr
        bic     r3, r3, #0xDF
        orr     r3, r3, #0x92           @ IRQ mode, I set
        msr     cpsr_c, r3
        ldmfd   sp!, {r0-r2, lr}
        strh    r2, [r1, #8]            @ IME back
        msr     spsr_fc, r0
        bx      lr
20:     .word   onVBlank
22:     .word   onTimer1
23:     .word   onOther
24:     .word   0x03007FA0              @ the top of the IRQ stack
25:     .word   results + 0x18
nestEnd:

        .equ    inVBlank, 0x03007E00
