| Blitter fills from the 68000: the pattern in phrase mode (the phrase at a time path) and
| in pixel mode (the pattern's low long by position), Gouraud intensities in both modes,
| intensity shading, the Z registers kept while Z writes leave the colour fill alone, and
| 32-bit pixels.
        .include "blit_common.inc"

        .equ    S16, 0x10000            | 64 x 8, 16-bit
        .equ    S8, 0x11000             | 64 x 8, 8-bit
        .equ    G16, 0x12000            | 64 x 8, 16-bit
        .equ    S32, 0x1D000            | 64 x 1, 32-bit

tests:
| 1: 8 x 3 pixels at (4, 1) in phrase mode, a line step of (-8, +1).
        lea     S16, %a1
        move.w  #320, %d1
        move.w  #0x1111, %d2
        bsr     fillw
        move.l  #S16, A1_BASE
        move.l  #PIXEL16+WID64+XADDPHR, A1_FLAGS
        move.l  #0x00010004, A1_PIXEL
        move.l  #0x0001FFF8, A1_STEP
        move.l  #0x89ABCDEF, B_PATD
        move.l  #0x01234567, B_PATD+4
        move.l  #0x00030008, B_COUNT
        BLIT    PATDSEL+UPDA1
        moveq   #0, %d0
        lea     S16, %a1
        lea     fill1(%pc), %a2
        moveq   #16, %d1
        moveq   #5, %d3
        move.w  #128, %d4
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x00040004
        VERDICT "phrase pattern fill"

| 2: 6 x 2 pixels at (3, 2) of an 8-bit surface in pixel mode: each pixel takes the byte
| of the pattern's low long at its position in the long.
        lea     S8, %a1
        move.w  #320, %d1
        moveq   #0, %d2
        bsr     fillb
        move.l  #S8, A1_BASE
        move.l  #PIXEL8+WID64+XADDPIX, A1_FLAGS
        move.l  #0x00020003, A1_PIXEL
        move.l  #0x0001FFFA, A1_STEP
        move.l  #0x8899AABB, B_PATD
        move.l  #0x11223344, B_PATD+4
        move.l  #0x00020006, B_COUNT
        BLIT    PATDSEL+UPDA1
        moveq   #0, %d0
        lea     S8+64, %a1
        lea     fill2(%pc), %a2
        moveq   #16, %d1
        moveq   #4, %d3
        moveq   #64, %d4
        bsr     cmprowsb
        EXPECTL A1_PIXEL, 0x00040003
        VERDICT "pixel-mode pattern fill"

| 3: Gouraud in phrase mode: I0..I3 for the four pixels of a phrase, plus the increment
| once a phrase.
        lea     G16, %a1
        move.w  #512, %d1
        move.w  #0x1111, %d2
        bsr     fillw
        move.l  #G16, A1_BASE
        move.l  #PIXEL16+WID64+XADDPHR, A1_FLAGS
        move.l  #0, A1_PIXEL
        move.l  #0x3C003C00, B_PATD
        move.l  #0x3C003C00, B_PATD+4
        move.l  #0x100000, B_I0
        move.l  #0x120000, B_I1
        move.l  #0x140000, B_I2
        move.l  #0x160000, B_I3
        move.l  #0x080000, B_IINC
        move.l  #0x0001000C, B_COUNT
        BLIT    PATDSEL+GOURD
        moveq   #0, %d0
        lea     G16, %a1
        lea     fill3(%pc), %a2
        moveq   #16, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "gouraud phrase mode"

| 4: Gouraud in pixel mode: I3 climbing by the increment (here -0.5) every pixel, from I3
| again on each line; the colour from the pattern's low long by position.
        move.l  #PIXEL16+WID64+XADDPIX, A1_FLAGS
        move.l  #0x00010000, A1_PIXEL
        move.l  #0x0001FFF8, A1_STEP
        move.l  #0x5A007A00, B_PATD
        move.l  #0x400000, B_I3
        move.l  #0xFFFF8000, B_IINC
        move.l  #0x00020008, B_COUNT
        BLIT    PATDSEL+GOURD+UPDA1
        moveq   #0, %d0
        lea     G16+128, %a1
        lea     fill4(%pc), %a2
        moveq   #16, %d1
        moveq   #2, %d3
        move.w  #128, %d4
        bsr     cmprows
        VERDICT "gouraud pixel mode"

| 5: intensity shading: the increment's signed byte added to the intensity, clamped.
        move.l  #PIXEL16+WID64+XADDPHR, A1_FLAGS
        move.l  #0x00030000, A1_PIXEL
        move.l  #0x44F04410, B_PATD
        move.l  #0x44F04410, B_PATD+4
        move.l  #0x00E00000, B_IINC     | -32
        move.l  #0x00010004, B_COUNT
        BLIT    PATDSEL+SRCSHADE
        move.l  #0x00040000, A1_PIXEL
        move.l  #0x00200000, B_IINC     | +32
        BLIT    PATDSEL+SRCSHADE
        moveq   #0, %d0
        lea     G16+3*128, %a1
        lea     fill5(%pc), %a2
        moveq   #6, %d1
        moveq   #2, %d3
        move.w  #128, %d4
        bsr     cmprows
        VERDICT "intensity shading"

| 6: the Z registers hold what was written (longs and bytes); a fill asking for Z writes
| draws its colour as any fill and touches nothing else.
        move.l  #0x00123456, B_Z0
        move.l  #0x00ABCDEF, B_Z3
        move.l  #0x00010000, B_ZINC
        move.l  #0x89ABCDEF, B_SRCZ1
        move.l  #0x01234567, B_SRCZ1+4
        move.l  #0x00050000, A1_PIXEL
        move.l  #0x77777777, B_PATD
        move.l  #0x77777777, B_PATD+4
        move.l  #0x00010004, B_COUNT
        BLIT    PATDSEL+DSTWRZ+ZMODE7
        moveq   #0, %d0
        EXPECTL B_Z0, 0x00123456
        EXPECTL B_Z3, 0x00ABCDEF
        EXPECTL B_ZINC, 0x00010000
        EXPECTL B_SRCZ1, 0x89ABCDEF
        EXPECTL B_SRCZ1+4, 0x01234567
        cmpi.b  #0x56, B_Z0+3
        beq.s   1f
        addq.l  #1, %d0
1:      lea     G16+5*128, %a1
        lea     fill6(%pc), %a2
        moveq   #16, %d1
        moveq   #2, %d3
        move.w  #128, %d4
        bsr     cmprows
        VERDICT "z registers kept, colour fill with z bits"

| 7: 32-bit pixels in phrase mode, five from x = 1: the pattern's high long falls on
| even pixels and its low long on odd ones; the phrases wholly inside take the phrase
| at a time path, the first and last pixels share theirs with untouched neighbours.
        lea     S32, %a1
        moveq   #16, %d1
        move.w  #0x1111, %d2
        bsr     fillw
        move.l  #S32, A1_BASE
        move.l  #PIXEL32+WID64+XADDPHR, A1_FLAGS
        move.l  #0x00000001, A1_PIXEL
        move.l  #0x22223333, B_PATD
        move.l  #0xAAAABBBB, B_PATD+4
        move.l  #0x00010005, B_COUNT
        BLIT    PATDSEL
        moveq   #0, %d0
        lea     S32, %a1
        lea     fill7(%pc), %a2
        moveq   #16, %d1
        moveq   #1, %d3
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x00000006
        VERDICT "32-bit phrase fill from mid-phrase"
        rts

fill1:  .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .rept   3
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x0123, 0x4567, 0x89AB, 0xCDEF
        .word   0x0123, 0x4567, 0x89AB, 0xCDEF, 0x1111, 0x1111, 0x1111, 0x1111
        .endr
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
fill2:  .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .byte   0, 0, 0, 0xBB, 0x88, 0x99, 0xAA, 0xBB, 0x88, 0, 0, 0, 0, 0, 0, 0
        .byte   0, 0, 0, 0xBB, 0x88, 0x99, 0xAA, 0xBB, 0x88, 0, 0, 0, 0, 0, 0, 0
        .byte   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
fill3:  .word   0x3C10, 0x3C12, 0x3C14, 0x3C16, 0x3C18, 0x3C1A, 0x3C1C, 0x3C1E
        .word   0x3C20, 0x3C22, 0x3C24, 0x3C26, 0x1111, 0x1111, 0x1111, 0x1111
fill4:  .rept   2
        .word   0x5A40, 0x7A3F, 0x5A3F, 0x7A3E, 0x5A3E, 0x7A3D, 0x5A3D, 0x7A3C
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .endr
fill5:  .word   0x44D0, 0x4400, 0x44D0, 0x4400, 0x1111, 0x1111
        .word   0x44FF, 0x4430, 0x44FF, 0x4430, 0x1111, 0x1111
fill6:  .word   0x7777, 0x7777, 0x7777, 0x7777, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
fill7:  .word   0x1111, 0x1111, 0x2222, 0x3333, 0xAAAA, 0xBBBB, 0x2222, 0x3333
        .word   0xAAAA, 0xBBBB, 0x2222, 0x3333, 0x1111, 0x1111, 0x1111, 0x1111
