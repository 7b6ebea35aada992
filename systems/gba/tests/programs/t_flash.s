@ 128 KiB flash: identification, programming in both banks, sector erase.
        .syntax unified
        .arm
        .text
        .macro CMD value
        mov     r2, #0xAA
        strb    r2, [r5]
        mov     r2, #0x55
        strb    r2, [r6]
        mov     r2, #\value
        strb    r2, [r5]
        .endm
        .macro CHECK reg, value, n
        ldr     r12, =\value
        cmp     \reg, r12
        movne   r0, #\n
        bne     report
        .endm

        .global main
main:   ldr     r4, =0x0E000000
        ldr     r5, =0x0E005555
        ldr     r6, =0x0E002AAA
        CMD     0x90
        ldrb    r0, [r4]
        CHECK   r0, 0x62, 1
        ldrb    r0, [r4, #1]
        CHECK   r0, 0x13, 2
        CMD     0xF0
        CMD     0xA0
        mov     r0, #0x5A
        strb    r0, [r4, #0x10]
        ldrb    r0, [r4, #0x10]
        CHECK   r0, 0x5A, 3
        CMD     0xB0
        mov     r0, #1
        strb    r0, [r4]
        ldrb    r0, [r4, #0x10]
        CHECK   r0, 0xFF, 4
        CMD     0xA0
        mov     r0, #0xA5
        strb    r0, [r4, #0x10]
        CMD     0xB0
        mov     r0, #0
        strb    r0, [r4]
        ldrb    r0, [r4, #0x10]
        CHECK   r0, 0x5A, 5
        CMD     0x80
        mov     r2, #0xAA
        strb    r2, [r5]
        mov     r2, #0x55
        strb    r2, [r6]
        mov     r2, #0x30
        strb    r2, [r4]                @ erase sector 0 of bank 0
        ldrb    r0, [r4, #0x10]
        CHECK   r0, 0xFF, 6
        mov     r0, #0
        b       report
        .align  2
        .ascii  "FLASH1M_V103"
        .align  2
        .ltorg
