@ DISPCNT, object memory and the windows changed from the H-blank interrupt, as a game
@ does it; the test reads the picture (a frame after the first, the windows' flags having
@ run through a whole frame). BG0 (red, priority 1) fills the screen; sprite 0 (green,
@ 64x64, priority 0) covers lines 0-63 at x 0; WIN0 (x 200-239, nothing inside) has
@ WIN0V 100 to 240 (a bottom never reached); WIN1 (x 180-199, nothing inside) has
@ WIN1V 140 to 20 (the top below the bottom). The handler, for the line after its own:
@ BG0 off for line 60 and on for line 70, off for line 90 alone, sprite 0 moved to x 100
@ for line 41 and back to x 0 for line 151.
        .syntax unified
        .arm
        .text
        .global main
main:   ldr     r4, =0x04000000
        ldr     r0, =hblank
        ldr     r1, =0x03007FFC
        str     r0, [r1]
        @ palettes: backdrop black, BG colour 1 red, object colour 1 green
        ldr     r0, =0x05000000
        mov     r1, #0
        strh    r1, [r0]
        mov     r1, #0x1F
        strh    r1, [r0, #2]
        mov     r1, #0x3E0
        add     r2, r0, #0x200
        strh    r1, [r2, #2]
        @ BG tile 1, screen block 8 of tile 1, the object tiles: DMA 3 fills
        ldr     r0, =0x11111111
        ldr     r1, =0x06000020
        ldr     r2, =0x85000008          @ 8 words, fixed source
        bl      fill
        mov     r0, #1
        ldr     r1, =0x06004000
        ldr     r2, =0x81000400          @ 1024 halfwords, fixed source
        bl      fill
        ldr     r0, =0x11111111
        ldr     r1, =0x06010000
        ldr     r2, =0x85002000          @ 8192 words
        bl      fill
        @ sprite 0 at 0, 0, 64x64; the others hidden
        ldr     r0, =0x07000000
        mov     r1, #0
        strh    r1, [r0]
        mov     r1, #0xC000
        strh    r1, [r0, #2]
        mov     r1, #0
        strh    r1, [r0, #4]
        mov     r1, #0x200
        mov     r2, #127
1:      add     r0, r0, #8
        strh    r1, [r0]
        subs    r2, r2, #1
        bne     1b
        @ BG0: screen block 8, priority 1; the windows
        ldr     r0, =0x0801
        strh    r0, [r4, #8]
        ldr     r0, =0xC8F0
        strh    r0, [r4, #0x40]          @ WIN0H 200-240
        ldr     r0, =0xB4C8
        strh    r0, [r4, #0x42]          @ WIN1H 180-200
        ldr     r0, =0x64F0
        strh    r0, [r4, #0x44]          @ WIN0V 100-240
        ldr     r0, =0x8C14
        strh    r0, [r4, #0x46]          @ WIN1V 140-20
        mov     r0, #0
        strh    r0, [r4, #0x48]          @ WININ: nothing inside either
        mov     r0, #0x11
        strh    r0, [r4, #0x4A]          @ WINOUT: BG0 and objects
        @ the H-blank interrupt
        mov     r0, #0x10
        strh    r0, [r4, #4]
        add     r1, r4, #0x200
        mov     r0, #2
        strh    r0, [r1]                 @ IE: H-blank
        mov     r0, #1
        strh    r0, [r1, #8]             @ IME
        ldr     r0, =0x7100              @ mode 0, BG0, objects (2-D tiles), WIN0, WIN1
        strh    r0, [r4]
2:      b       2b

@ fill: r0 the value, r1 the destination, r2 DMA 3's count and control.
fill:   ldr     r3, =0x03000000
        str     r0, [r3]
        add     r12, r4, #0xD4
        str     r3, [r12]
        str     r1, [r12, #4]
        str     r2, [r12, #8]
        bx      lr

@ Entered from the BIOS with r0 = 0x04000000.
hblank: ldrh    r1, [r0, #6]
        add     r1, r1, #1               @ the line after this blank
        ldrh    r2, [r0]
        cmp     r1, #60
        biceq   r2, r2, #0x100
        cmp     r1, #70
        orreq   r2, r2, #0x100
        cmp     r1, #90
        biceq   r2, r2, #0x100
        cmp     r1, #91
        orreq   r2, r2, #0x100
        strh    r2, [r0]
        ldr     r3, =0x07000002
        cmp     r1, #41
        ldreq   r2, =0xC000 + 100
        strheq  r2, [r3]
        cmp     r1, #151
        moveq   r2, #0xC000
        strheq  r2, [r3]
        add     r3, r0, #0x200
        mov     r1, #2
        strh    r1, [r3, #2]             @ IF: the H-blank request answered
        bx      lr
        .ltorg
