@ EEPROM (512-byte part) through the DMA bit protocol: a 73-bit write request, then a
@ 9-bit read request and a 68-bit reply, as the library code of games does it.
        .syntax unified
        .arm
        .text
        .equ    BUF, 0x02010000
        .global main
main:   ldr     r4, =BUF
        @ write request: 1 0, address 5 (6 bits), 64 data bits, stop
        mov     r5, r4
        mov     r0, #1
        strh    r0, [r5], #2
        mov     r0, #0
        strh    r0, [r5], #2
        mov     r1, #5
        mov     r2, #6
        bl      putBits
        ldr     r1, =0x12345678
        mov     r2, #32
        bl      putBits
        ldr     r1, =0x9ABCDEF0
        mov     r2, #32
        bl      putBits
        mov     r0, #0
        strh    r0, [r5], #2
        mov     r0, #73
        bl      send
        @ wait until ready (reads 1)
1:      ldr     r0, =0x0D000000
        ldrh    r0, [r0]
        tst     r0, #1
        beq     1b
        @ read request: 1 1, address 5, stop
        mov     r5, r4
        mov     r0, #1
        strh    r0, [r5], #2
        strh    r0, [r5], #2
        mov     r1, #5
        mov     r2, #6
        bl      putBits
        mov     r0, #0
        strh    r0, [r5], #2
        mov     r0, #9
        bl      send
        @ reply: 68 bits by DMA 3 into the buffer
        ldr     r0, =0x040000D4
        ldr     r1, =0x0D000000
        str     r1, [r0]
        str     r4, [r0, #4]
        ldr     r1, =0x80000044
        str     r1, [r0, #8]
        @ collect bits 4-35 and 36-67
        add     r5, r4, #8
        bl      getWord
        ldr     r12, =0x12345678
        cmp     r1, r12
        movne   r0, #1
        bne     report
        bl      getWord
        ldr     r12, =0x9ABCDEF0
        cmp     r1, r12
        movne   r0, #2
        bne     report
        mov     r0, #0
        b       report

@ Stores the r2 low bits of r1, most significant first, one halfword each at r5.
putBits:
        subs    r2, r2, #1
        bxlt    lr
        lsr     r0, r1, r2
        and     r0, r0, #1
        strh    r0, [r5], #2
        b       putBits

@ DMA 3 sends r0 halfwords from the buffer to the EEPROM.
send:   ldr     r1, =0x040000D4
        str     r4, [r1]
        ldr     r2, =0x0D000000
        str     r2, [r1, #4]
        orr     r0, r0, #0x80000000
        str     r0, [r1, #8]
        bx      lr

@ Gathers 32 bits from halfwords at r5 into r1.
getWord:
        mov     r1, #0
        mov     r2, #32
1:      ldrh    r0, [r5], #2
        and     r0, r0, #1
        orr     r1, r0, r1, lsl #1
        subs    r2, r2, #1
        bne     1b
        bx      lr
        .align  2
        .ascii  "EEPROM_V124"
        .align  2
        .ltorg
