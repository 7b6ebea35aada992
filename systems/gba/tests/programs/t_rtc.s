@ The cartridge clock through its three-wire port (0x080000C4 data, 0xC6 direction,
@ 0xC8 read enable): bits go least significant first, sampled on a rising SCK while CS
@ is high. Reads the start-up date, sets 23:59:58, waits about two seconds of frames
@ and finds the next day.
        .syntax unified
        .arm
        .text
        .macro CHECKB addr, value, n
        ldrb    r0, [r5, #\addr]
        cmp     r0, #\value
        movne   r0, #\n
        bne     report
        .endm

        .global main
main:   push    {lr}
        ldr     r4, =0x080000C4
        ldr     r5, =0x02000020         @ reply bytes
        @ 1: with reads disabled the port shows ROM (the high half of "ldr r1, =...")
        ldrh    r0, [r4, #2]
        ldr     r1, =0xE59F
        cmp     r0, r1
        movne   r0, #1
        bne     report
        mov     r0, #1
        strh    r0, [r4, #4]            @ read enable
        mov     r0, #7
        strh    r0, [r4, #2]            @ SCK, SIO, CS driven by the console
        ldrh    r0, [r4, #2]
        cmp     r0, #7
        movne   r0, #1
        bne     report
        @ 2: a new cartridge's clock: 2026-01-01, a Thursday, 00:00:00
        bl      readDate
        CHECKB  0, 0x26, 2
        CHECKB  1, 0x01, 2
        CHECKB  2, 0x01, 2
        CHECKB  3, 4, 2
        CHECKB  4, 0x00, 2
        CHECKB  5, 0x00, 2
        @ 3: command 6 written: 23:59:58, read back with command 6
        bl      begin
        mov     r0, #0x66
        bl      send
        mov     r0, #0x23
        bl      send
        mov     r0, #0x59
        bl      send
        mov     r0, #0x58
        bl      send
        bl      end
        bl      begin
        mov     r0, #0xE6
        bl      send
        bl      receive
        strb    r0, [r5]
        bl      receive
        strb    r0, [r5, #1]
        bl      receive
        strb    r0, [r5, #2]
        bl      end
        CHECKB  0, 0x23, 3
        CHECKB  1, 0x59, 3
        CHECKB  2, 0x58, 3
        @ 4: 125 frames (2.09 s) later it is the next day, a Friday, 00:00:00
        ldr     r6, =0x04000000
        mov     r0, #8
        strh    r0, [r6, #4]
        add     r1, r6, #0x200
        mov     r0, #1
        strh    r0, [r1]
        strh    r0, [r1, #8]
        mov     r7, #125
1:      swi     0x050000
        subs    r7, r7, #1
        bne     1b
        bl      readDate
        CHECKB  0, 0x26, 4
        CHECKB  1, 0x01, 4
        CHECKB  2, 0x02, 4
        CHECKB  3, 5, 4
        CHECKB  4, 0x00, 4
        CHECKB  5, 0x00, 4
        mov     r0, #0
        pop     {lr}
        b       report

@ Command 2 read: seven bytes (year, month, day, weekday, hour, minute, second) to r5.
readDate:
        push    {r6, lr}
        bl      begin
        mov     r0, #0xA6
        bl      send
        mov     r6, #0
1:      bl      receive
        strb    r0, [r5, r6]
        add     r6, r6, #1
        cmp     r6, #7
        bne     1b
        bl      end
        pop     {r6, lr}
        bx      lr

@ CS low with SCK high, then CS high: a new transfer.
begin:  mov     r0, #7
        strh    r0, [r4, #2]
        mov     r0, #1
        strh    r0, [r4]
        mov     r0, #5
        strh    r0, [r4]
        bx      lr

end:    mov     r0, #1
        strh    r0, [r4]
        mov     r0, #7
        strh    r0, [r4, #2]
        bx      lr

@ Sends the byte in r0, least significant bit first.
send:   mov     r2, #8
1:      and     r1, r0, #1
        lsl     r1, r1, #1
        orr     r3, r1, #4              @ CS high, SCK low, SIO = bit
        strh    r3, [r4]
        orr     r3, r1, #5              @ SCK rises
        strh    r3, [r4]
        lsr     r0, r0, #1
        subs    r2, r2, #1
        bne     1b
        bx      lr

@ Receives a byte into r0 with SIO as an input.
receive:
        mov     r0, #5
        strh    r0, [r4, #2]
        mov     r0, #0
        mov     r2, #0
1:      mov     r3, #4
        strh    r3, [r4]
        mov     r3, #5
        strh    r3, [r4]
        ldrh    r3, [r4]
        and     r3, r3, #2
        lsr     r3, r3, #1
        orr     r0, r0, r3, lsl r2
        add     r2, r2, #1
        cmp     r2, #8
        bne     1b
        bx      lr
        .ltorg
