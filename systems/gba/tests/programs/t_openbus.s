@ What reads of nothing return: write-only and unused I/O registers give the opcode the
@ processor fetched last (ARM: the word two instructions ahead; Thumb from the game pak:
@ the halfword two ahead on both halves; Thumb from internal work RAM: that halfword on
@ its own half and the one before it on the other), a transfer's unit while it holds the
@ bus, the BIOS area past its end the BIOS's last opcode, the game pak past the image
@ its address pattern. Also the registers with missing bits (BG0CNT, BG1CNT, SOUNDCNT_L).
        .syntax unified
        .arm
        .text
        .global main

        .include "expect.inc"

        @ A word load of OFF (from r0) in ARM code: the word fetched two ahead comes back.
        .macro ARMWORD off, n
        ldr     r1, [r0, #\off]
        b       1f
        .word   0xB000C000 + (\n << 16) + \n
1:      EXPECT  r1, 0xB000C000 + (\n << 16) + \n, \n
        .endm
        @ A halfword load: the half of that word the address selects.
        .macro ARMHALF off, n
        ldrh    r1, [r0, #\off]
        b       1f
        .word   0xB000C000 + (\n << 16) + \n
1:      EXPECT  r1, 0xC000 - (\off & 2) * 0x800 + \n, \n
        .endm

main:   ldr     r0, =0x04000000
        @ 1-12: write-only display registers and unused offsets, as words and halfwords
        ARMWORD 0x10, 1                 @ BG0HOFS, BG0VOFS
        ARMHALF 0x1E, 2                 @ BG3VOFS (high half)
        ARMWORD 0x20, 3                 @ BG2PA, BG2PB
        ARMHALF 0x28, 4                 @ BG2X
        ARMWORD 0x3C, 5                 @ BG3Y
        ARMHALF 0x40, 6                 @ WIN0H
        ARMHALF 0x46, 7                 @ WIN1V (high half)
        ARMWORD 0x4C, 8                 @ MOSAIC and the unused 0x04E
        ARMHALF 0x54, 9                 @ BLDY
        ARMHALF 0x56, 10                @ unused
        ARMWORD 0x58, 11                @ unused
        ARMHALF 0x5E, 12                @ unused
        @ 13-20: sound and DMA
        ARMWORD 0x8C, 13                @ unused
        ARMWORD 0xA0, 14                @ FIFO A
        ARMHALF 0xA6, 15                @ FIFO B (high half)
        ARMWORD 0xA8, 16                @ unused
        ARMHALF 0xAE, 17                @ unused
        ARMWORD 0xB0, 18                @ DMA 0 source
        ARMHALF 0xD6, 19                @ DMA 3 destination (high half)
        ldrh    r1, [r0, #0xB8]         @ DMA 0 count reads 0
        EXPECT  r1, 0, 20
        @ 21-23: unused offsets past the DMA registers and in the I/O page's mirror area
        ARMWORD 0xE0, 21
        ARMHALF 0xFE, 22
        ldr     r0, =0x04001000
        ARMHALF 0x0C, 23
        ldr     r0, =0x04000000

        @ 24-27: bits that do not exist
        ldr     r1, =0xFFFF
        strh    r1, [r0, #0x08]
        ldrh    r2, [r0, #0x08]
        EXPECT  r2, 0xDFFF, 24          @ BG0CNT: no wrap-around bit
        strh    r1, [r0, #0x0A]
        ldrh    r2, [r0, #0x0A]
        EXPECT  r2, 0xDFFF, 25          @ BG1CNT
        strh    r1, [r0, #0x0C]
        ldrh    r2, [r0, #0x0C]
        EXPECT  r2, 0xFFFF, 26          @ BG2CNT keeps it
        mov     r2, #0x80
        strh    r2, [r0, #0x84]         @ sound on
        strh    r1, [r0, #0x80]
        ldrh    r2, [r0, #0x80]
        EXPECT  r2, 0xFF77, 27          @ SOUNDCNT_L
        mov     r2, #0
        strh    r2, [r0, #0x80]
        strh    r2, [r0, #0x08]
        strh    r2, [r0, #0x0A]
        strh    r2, [r0, #0x0C]
        strh    r2, [r0, #0x84]

        @ 28-30: the game pak past the image: the halfword is its address / 2
        ldr     r1, =0x08F01234
        ldrh    r2, [r1]
        EXPECT  r2, 0x091A, 28
        ldr     r2, [r1]
        EXPECT  r2, 0x091B091A, 29
        ldrb    r2, [r1, #1]
        EXPECT  r2, 0x09, 30

        @ 31-33: after a BIOS call the BIOS's area answers with the opcode its return
        @ fetched last, below its end and past it
        mov     r0, #100
        mov     r1, #7
        swi     0x060000                @ Div
        mov     r1, #0
        ldr     r2, [r1]
        EXPECT  r2, 0xE3A02004, 31
        ldr     r1, =0x00004000
        ldr     r2, [r1]
        EXPECT  r2, 0xE3A02004, 32
        ldrh    r2, [r1, #2]
        EXPECT  r2, 0xE3A0, 33

        @ 34-35: a transfer from nothing (an unused I/O word) moves the opcode fetched two
        @ ahead of the store that starts it, and goes on with its own last unit
        ldr     r0, =0x04000000
        ldr     r1, =0x040000E0
        str     r1, [r0, #0xD4]
        ldr     r1, =0x03001000
        str     r1, [r0, #0xD8]
        ldr     r1, =0x85000002         @ two words from a fixed source, immediate
        str     r1, [r0, #0xDC]
        b       1f
        .word   0x600DF00D, 0x600DF00D
1:      ldr     r1, =0x03001000
        ldr     r2, [r1]
        EXPECT  r2, 0x600DF00D, 34
        ldr     r2, [r1, #4]
        EXPECT  r2, 0x600DF00D, 35

        @ 36-40: Thumb code in the game pak and in internal work RAM
        ldr     r1, =thumbROM + 1
        mov     lr, pc
        bx      r1
        cmp     r0, #0
        bne     report
        ldr     r1, =thumbIWRAM
        ldr     r2, =thumbIWRAMEnd
        ldr     r3, =0x03002000
2:      ldr     r4, [r1], #4
        str     r4, [r3], #4
        cmp     r1, r2
        blt     2b
        ldr     r1, =0x03002001
        mov     lr, pc
        bx      r1
        b       report
        .ltorg

        .thumb
        .thumb_func
thumbROM:
        @ 36: a read of nothing waiting for a transfer gets the transfer's last unit (the
        @ transfer, due two cycles after the store, takes the bus after the next fetch)
        ldr     r0, =0x04000000
        ldr     r1, =0x02001000
        ldr     r2, =0xCAFEBABE
        str     r2, [r1]
        movs    r3, #0xD4
        str     r1, [r0, r3]
        ldr     r1, =0x03001010
        adds    r3, #4
        str     r1, [r0, r3]
        ldr     r1, =0x84000001
        adds    r3, #4
        str     r1, [r0, r3]
        ldr     r1, [r0, #0x10]
        ldr     r2, =0xCAFEBABE
        cmp     r1, r2
        bne     7f
        ldrh    r1, [r0, #0x10]         @ the halfword two ahead, on both halves
        b       1f
        .hword  0x5A37
1:      ldr     r2, =0x5A37
        cmp     r1, r2
        bne     9f
        ldr     r1, [r0, #0x14]
        b       1f
        .hword  0x6B48
1:      ldr     r2, =0x6B486B48
        cmp     r1, r2
        bne     8f
        movs    r0, #0
        bx      lr
9:      movs    r0, #37
        bx      lr
8:      movs    r0, #38
        bx      lr
7:      movs    r0, #36
        bx      lr
        .ltorg

        @ Copied to 0x03002000 (word aligned): position-independent.
        @ A word load of nothing at A: the halfword two ahead (A + 4) on the half its
        @ address selects, the halfword fetched before it (A + 2) on the other.
        .macro IWRAMLOAD n
10:     ldr     r1, [r0, #0x10]
        b       11f
        .hword  0x1300 + \n
11:     ldr     r3, =0x03002000 + (10b - thumbIWRAM)
        ldrh    r4, [r3, #4]
        ldrh    r5, [r3, #2]
        lsls    r6, r3, #30             @ bit 1 of A, and of A + 4
        bpl     12f
        adds    r6, r4, #0
        adds    r4, r5, #0
        adds    r5, r6, #0
12:     lsls    r5, r5, #16
        orrs    r4, r5
        movs    r0, #\n
        cmp     r1, r4
        bne     13f
        ldr     r0, =0x04000000
        .endm
        .align  2
thumbIWRAM:
        ldr     r0, =0x04000000
        IWRAMLOAD 39
        nop                             @ the next load on the other half
        IWRAMLOAD 40
        movs    r0, #0
13:     bx      lr
        .ltorg
thumbIWRAMEnd:
