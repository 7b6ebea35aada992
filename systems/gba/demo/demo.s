@ Vantile's Game Boy Advance demo: a mode 0 tile background with a sprite the pad
@ moves (and a second one that circles), a mode 3 bitmap picture once Start is pressed
@ (Start again returns to the tiles, drawn again), and a tune on the two square channels over a
@ sawtooth fed to FIFO A by DMA 1, clocked by timer 0.
        .syntax unified
        .arm
        .text
        .equ    IO, 0x04000000
        .equ    VARS, 0x03001000        @ x, y, frame, mode, lastKeys, note

        .global main
main:   ldr     r4, =IO
        @ palette: backdrop dark blue, background colours 1-2, sprite colours
        ldr     r0, =0x05000000
        ldr     r1, =0x2800
        strh    r1, [r0]
        ldr     r1, =0x5294
        strh    r1, [r0, #2]
        ldr     r1, =0x3DEF
        strh    r1, [r0, #4]
        add     r0, r0, #0x200
        ldr     r1, =0x001F
        strh    r1, [r0, #2]            @ sprite red
        ldr     r1, =0x03E0
        strh    r1, [r0, #4]            @ sprite green
        bl      drawTiles
        @ hide all 128 sprites, then set up the variables
        ldr     r0, =0x07000000
        mov     r1, #0x200
        mov     r3, #128
5:      strh    r1, [r0], #8
        subs    r3, r3, #1
        bne     5b
        ldr     r5, =VARS
        mov     r0, #112
        str     r0, [r5]
        mov     r0, #72
        str     r0, [r5, #4]
        mov     r0, #0
        str     r0, [r5, #8]
        str     r0, [r5, #12]
        str     r0, [r5, #20]
        ldr     r0, =0x3FF
        str     r0, [r5, #16]
        @ BG0: screen block 31, character block 0, priority 1
        ldr     r0, =0x1F01
        strh    r0, [r4, #8]
        ldr     r0, =0x1140             @ mode 0, BG0, objects, 1-D mapping
        strh    r0, [r4]
        bl      soundOn
        @ VBlank interrupt
        mov     r0, #8
        strh    r0, [r4, #4]
        add     r1, r4, #0x200
        mov     r0, #1
        strh    r0, [r1]
        strh    r0, [r1, #8]

loop:   swi     0x050000                @ wait for VBlank
        ldr     r5, =VARS
        ldr     r0, [r5, #8]
        add     r0, r0, #1
        str     r0, [r5, #8]
        bl      music
        bl      refillFIFO
        ldr     r1, =IO + 0x130
        ldrh    r6, [r1]                @ keys, 0 = pressed
        @ Start pressed now and not before: switch mode
        ldr     r7, [r5, #16]
        str     r6, [r5, #16]
        tst     r6, #8
        bne     6f
        tst     r7, #8
        beq     6f
        ldr     r0, [r5, #12]
        eor     r0, r0, #1
        str     r0, [r5, #12]
        cmp     r0, #1
        bne     7f
        bl      drawBitmap
        b       8f
        @ the bitmap covers the tiles, the screen block and the sprite tiles: back in
        @ mode 0 the video memory is as it was at the start again
7:      bl      clearBitmap
        bl      drawTiles
8:
        ldr     r0, [r5, #12]
        cmp     r0, #1
        ldreq   r1, =0x0403             @ mode 3, BG2
        ldrne   r1, =0x1140
        strh    r1, [r4]
6:      @ move the sprite with the pad
        ldr     r0, [r5]
        ldr     r1, [r5, #4]
        tst     r6, #0x10
        addeq   r0, r0, #2              @ right
        tst     r6, #0x20
        subeq   r0, r0, #2              @ left
        tst     r6, #0x40
        subeq   r1, r1, #2              @ up
        tst     r6, #0x80
        addeq   r1, r1, #2              @ down
        cmp     r0, #0
        movlt   r0, #0
        cmp     r0, #224
        movgt   r0, #224
        cmp     r1, #0
        movlt   r1, #0
        cmp     r1, #144
        movgt   r1, #144
        str     r0, [r5]
        str     r1, [r5, #4]
        @ sprite 0: 16x16 square, tiles 0-3 (colour 1), at x, y
        ldr     r2, =0x07000000
        and     r1, r1, #0xFF
        strh    r1, [r2]
        ldr     r3, =0x4000
        orr     r0, r0, r3
        strh    r0, [r2, #2]
        mov     r0, #0
        strh    r0, [r2, #4]
        @ sprite 1: 8x8 tile 4 (colour 2) moving along a diagonal with the frame
        ldr     r0, [r5, #8]
        and     r0, r0, #0x7F
        strh    r0, [r2, #8]
        add     r0, r0, #40
        strh    r0, [r2, #10]
        mov     r0, #4
        strh    r0, [r2, #12]
        b       loop

@ The tile screen's video memory: background tile 1, screen block 31 and the sprite
@ tiles, over memory zeroed (the mode 3 bitmap is drawn over all of them).
drawTiles:
        @ background tile 1: a checker of colours 1 and 2 (4 bits per dot)
        ldr     r0, =0x06000020
        ldr     r1, =0x21212121
        ldr     r2, =0x12121212
        mov     r3, #4
1:      str     r1, [r0], #4
        str     r2, [r0], #4
        subs    r3, r3, #1
        bne     1b
        @ screen block 31: every entry tile 1
        ldr     r0, =0x0600F800
        ldr     r1, =0x00010001
        mov     r3, #512
2:      str     r1, [r0], #4
        subs    r3, r3, #1
        bne     2b
        @ sprite tiles 0 (solid colour 1) and 1 (solid colour 2)
        ldr     r0, =0x06010000
        ldr     r1, =0x11111111
        mov     r3, #8
3:      str     r1, [r0], #4
        subs    r3, r3, #1
        bne     3b
        ldr     r1, =0x22222222
        mov     r3, #8
4:      str     r1, [r0], #4
        subs    r3, r3, #1
        bne     4b
        bx      lr

@ Zeroes what the mode 3 bitmap covers (240 x 160 dots of 2 bytes).
clearBitmap:
        ldr     r0, =0x06000000
        mov     r1, #0
        ldr     r3, =240 * 160 / 2
1:      str     r1, [r0], #4
        subs    r3, r3, #1
        bne     1b
        bx      lr

@ Mode 3 picture: a colour gradient, red along x, green along y.
drawBitmap:
        ldr     r0, =0x06000000
        mov     r2, #0                  @ y
1:      mov     r1, #0                  @ x
2:      lsr     r3, r1, #3
        lsr     r12, r2, #3
        orr     r3, r3, r12, lsl #5
        orr     r3, r3, #0x4000
        strh    r3, [r0], #2
        add     r1, r1, #1
        cmp     r1, #240
        blt     2b
        add     r2, r2, #1
        cmp     r2, #160
        blt     1b
        bx      lr

soundOn:
        ldr     r0, =IO
        mov     r1, #0x80
        strh    r1, [r0, #0x84]         @ master enable
        ldr     r1, =0xFF77
        strh    r1, [r0, #0x80]         @ square channels on both sides, full volume
        ldr     r1, =0x0B0E             @ PSG 100 %, FIFO A 100 % both sides, timer 0, reset
        strh    r1, [r0, #0x82]
        ldr     r1, =0xF780             @ square 1: 50 % duty, volume 15, slow decay
        strh    r1, [r0, #0x62]
        ldr     r1, =0xA740             @ square 2: 25 % duty, volume 10
        strh    r1, [r0, #0x68]
        @ timer 0 at 16,384 Hz drives FIFO A
        add     r2, r0, #0x100
        ldr     r1, =0xFC00
        strh    r1, [r2]
        mov     r1, #0x80
        strh    r1, [r2, #2]
        b       refillFIFO

@ Restarts DMA 1 at the start of the sawtooth every frame.
refillFIFO:
        ldr     r0, =IO + 0xBC
        mov     r1, #0
        strh    r1, [r0, #10]
        ldr     r1, =saw
        str     r1, [r0]
        ldr     r1, =IO + 0xA0
        str     r1, [r0, #4]
        ldr     r1, =0xB640             @ enable, FIFO timing, 32-bit, repeat, fixed target
        strh    r1, [r0, #10]
        bx      lr

@ Every 12 frames the next note of the tune on both square channels.
music:  ldr     r5, =VARS
        ldr     r0, [r5, #8]
        mov     r1, #12
        mov     r2, r0
0:      subs    r2, r2, r1
        bge     0b
        adds    r2, r2, r1
        bxne    lr
        ldr     r3, [r5, #20]
        add     r3, r3, #1
        and     r3, r3, #7
        str     r3, [r5, #20]
        ldr     r1, =notes
        add     r1, r1, r3, lsl #1
        ldrh    r2, [r1]
        ldr     r0, =IO
        orr     r2, r2, #0x8000
        strh    r2, [r0, #0x64]
        ldrh    r2, [r1, #16]
        orr     r2, r2, #0x8000
        strh    r2, [r0, #0x6C]
        bx      lr

notes:  .hword 1546, 1602, 1650, 1673, 1714, 1750, 1783, 1798   @ C major scale
        .hword 1046, 1155, 1253, 1297, 1379, 1452, 1517, 1546   @ an octave below
        .ltorg
        .align 2
saw:    .set    v, -128
        .rept   512
        .byte   v
        .set    v, v + 1
        .if     v > 127
        .set    v, -128
        .endif
        .endr
