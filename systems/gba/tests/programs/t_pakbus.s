@ The game pak's buses as loads and transfers see them: battery RAM is 8 bits wide, so a
@ halfword or word read gives the addressed byte on every lane, by processor and by DMA;
@ DMA channel 0 cannot reach the game pak at all (ROM or battery RAM, any source
@ control) and writes the last word it read instead.
        .syntax unified
        .arm
        .text
        .global main

        .include "expect.inc"

        @ DMA channel CH (0 or 3) from r1 to r2, control word r3 (count in the low half)
        .macro DMA ch
        str     r1, [r0, #0xB0 + 12 * \ch]
        str     r2, [r0, #0xB4 + 12 * \ch]
        str     r3, [r0, #0xB8 + 12 * \ch]
        nop
        nop
        .endm

main:   ldr     r0, =0x04000000
        ldr     r4, =0x0E000000
        mov     r5, #0x47
        strb    r5, [r4, #0x11]
        mov     r5, #0x21
        strb    r5, [r4, #0x10]
        mov     r5, #0x35
        strb    r5, [r4, #0x13]
        @ 1-6: processor reads, aligned and not
        ldrh    r5, [r4, #0x10]
        EXPECT  r5, 0x2121, 1
        ldrh    r5, [r4, #0x11]
        EXPECT  r5, 0x47000047, 2       @ the processor turns a misaligned halfword by 8
        ldr     r5, [r4, #0x10]
        EXPECT  r5, 0x21212121, 3
        ldr     r5, [r4, #0x11]
        EXPECT  r5, 0x47474747, 4
        ldr     r5, [r4, #0x13]
        EXPECT  r5, 0x35353535, 5
        ldrsh   r5, [r4, #0x11]
        EXPECT  r5, 0x47, 6             @ a misaligned signed halfword load is a signed byte

        @ 7-8: DMA 3 from battery RAM, 16 and 32 bits
        mov     r1, r4
        add     r1, r1, #0x10
        ldr     r2, =0x03001000
        ldr     r3, =0x80000001         @ one halfword
        DMA     3
        ldr     r2, =0x03001000
        ldrh    r5, [r2]
        EXPECT  r5, 0x2121, 7
        ldr     r2, =0x03001004
        ldr     r3, =0x84000001         @ one word
        DMA     3
        ldr     r2, =0x03001004
        ldr     r5, [r2]
        EXPECT  r5, 0x21212121, 8

        @ 9-13: DMA 0 reads work RAM, then from the game pak writes that word again
        ldr     r1, =0x02001000
        ldr     r5, =0xDEADBEEF
        str     r5, [r1]
        ldr     r2, =0x03001010
        ldr     r3, =0x84000001
        DMA     0
        ldr     r1, =0x08000000         @ ROM, incrementing
        ldr     r2, =0x03001014
        ldr     r3, =0x84000002
        DMA     0
        ldr     r1, =0x08000100         @ ROM, decrementing
        ldr     r2, =0x0300101C
        ldr     r3, =0x84800001
        DMA     0
        ldr     r1, =0x0E000010         @ battery RAM, fixed
        ldr     r2, =0x03001020
        ldr     r3, =0x85000001
        DMA     0
        ldr     r2, =0x03001010
        ldr     r5, [r2, #4]
        EXPECT  r5, 0xDEADBEEF, 9
        ldr     r5, [r2, #8]
        EXPECT  r5, 0xDEADBEEF, 10
        ldr     r5, [r2, #12]
        EXPECT  r5, 0xDEADBEEF, 11
        ldr     r5, [r2, #16]
        EXPECT  r5, 0xDEADBEEF, 12
        @ a halfword unit gives the half its target's bit 1 selects
        ldr     r1, =0x08000000
        ldr     r2, =0x03001026
        ldr     r3, =0x80000001
        DMA     0
        ldr     r2, =0x03001026
        ldrh    r5, [r2]
        EXPECT  r5, 0xDEAD, 13
        @ 14: channel 3 reads the ROM itself
        ldr     r1, =0x08000000
        ldr     r2, =0x03001030
        ldr     r3, =0x84000001
        DMA     3
        ldr     r2, =0x03001030
        ldr     r5, [r2]
        ldr     r1, =0x08000000
        ldr     r6, [r1]
        cmp     r5, r6
        movne   r0, #14
        bne     report
        mov     r0, #0
        b       report
        .ltorg
        .align  2
        .ascii  "SRAM_V113"
        .align  2
