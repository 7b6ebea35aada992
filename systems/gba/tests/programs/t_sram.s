@ Battery SRAM: bytes written to 0x0E000000 read back; the text stays for the test.
        .syntax unified
        .arm
        .text
        .global main
main:   ldr     r0, =0x0E000000
        mov     r1, #0
1:      strb    r1, [r0, r1]
        add     r1, r1, #1
        cmp     r1, #64
        blt     1b
        mov     r1, #0
2:      ldrb    r2, [r0, r1]
        cmp     r2, r1
        movne   r0, #1
        bne     report
        add     r1, r1, #1
        cmp     r1, #64
        blt     2b
        mov     r0, #0
        b       report
        .align  2
        .ascii  "SRAM_V113"
        .align  2
