@ Start-up code shared by the test programs and the demo: the cartridge header (logo
@ area left zero), the interrupt handler and the result reporter.
        .syntax unified
        .arm
        .section .header, "ax"
        .global _start
_start: b       start
        .fill   156, 1, 0               @ logo area
        .ascii  "VANTILETEST\0"          @ title
        .ascii  "AVTE01"                 @ game code, maker
        .byte   0x96, 0, 0
        .fill   7, 1, 0
        .byte   0, 0, 0, 0               @ version, checksum, reserved
start:  ldr     r0, =irq
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        ldr     sp, =0x03007F00
        bl      main
1:      b       1b

@ Interrupt handler, entered from the BIOS with r0 = 0x04000000: acknowledges the
@ requests, records them for the interrupt-wait calls and counts timer 0 and VBlank
@ requests at 0x03000000 and 0x03000004.
        .text
irq:    ldr     r1, [r0, #0x200]
        and     r1, r1, r1, lsr #16
        add     r3, r0, #0x200
        strh    r1, [r3, #2]
        ldr     r2, =0x03007FF8
        ldrh    r3, [r2]
        orr     r3, r3, r1
        strh    r3, [r2]
        ldr     r2, =0x03000000
        tst     r1, #8
        ldrne   r3, [r2]
        addne   r3, r3, #1
        strne   r3, [r2]
        tst     r1, #1
        ldrne   r3, [r2, #4]
        addne   r3, r3, #1
        strne   r3, [r2, #4]
        bx      lr

@ report: r0 = 0 for success, else the number of the failed check. Writes the
@ result word (1 pass, 2 fail) at 0x02000000, the check number at 0x02000004 and a
@ text at 0x02000008 ("PASS" or "FAIL" and two hex digits), then stops.
        .global report
report: ldr     r1, =0x02000000
        str     r0, [r1, #4]
        cmp     r0, #0
        ldreq   r2, =0x53534150          @ "PASS"
        ldrne   r2, =0x4C494146          @ "FAIL"
        str     r2, [r1, #8]
        mov     r3, #0
        beq     2f
        and     r2, r0, #0xF0
        lsr     r2, r2, #4
        cmp     r2, #10
        addlt   r2, r2, #'0'
        addge   r2, r2, #'A' - 10
        and     r3, r0, #0x0F
        cmp     r3, #10
        addlt   r3, r3, #'0'
        addge   r3, r3, #'A' - 10
        orr     r3, r2, r3, lsl #8
        cmp     r0, #0
2:      str     r3, [r1, #12]
        moveq   r2, #1
        movne   r2, #2
        str     r2, [r1]
3:      b       3b
        .ltorg
