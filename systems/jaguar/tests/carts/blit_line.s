| Blitter lines from the 68000: A1 in increment mode with fractional steps (a shallow line
| to the right, a steep one leaning left, one going up), a slanted block from the line
| steps with their fractions, and a Gouraud-shaded diagonal. Each line leaves exactly
| its own pixels and A1's pointer and fractions where the walk ends.
        .include "blit_common.inc"

        .equ    L8, 0x15000             | 64 x 40, 8-bit
        .equ    L16, 0x16000            | 64 x 16, 16-bit
        .equ    L8SIZE, 64*40

| Starts a one-line 8-bit blit with colour %d2 (all four bytes of the pattern's low long).
.macro  LINE8 count, cmd
        move.l  #L8, A1_BASE
        move.l  %d2, B_PATD
        move.l  #\count, B_COUNT
        BLIT    \cmd
.endm

tests:
        lea     L8, %a1
        move.w  #L8SIZE, %d1
        moveq   #0, %d2
        bsr     fillb
        lea     L16, %a1
        move.w  #64*16, %d1
        bsr     fillw

| 1: from (10, 5), x + 1 and y + 0.5 a pixel.
        move.l  #PIXEL8+WID64+XADDINC, A1_FLAGS
        move.l  #0x0005000A, A1_PIXEL
        move.l  #0, A1_FPIXEL
        move.l  #0x00000001, A1_INC
        move.l  #0x80000000, A1_FINC
        move.l  #0x77777777, %d2
        LINE8   0x00010008, PATDSEL
        moveq   #0, %d0
        lea     line1(%pc), %a2
        bsr     pixlist
        moveq   #8, %d4
        bsr     countb
        EXPECTL A1_PIXEL, 0x00090012
        EXPECTL A1_FPIXEL, 0
        VERDICT "shallow line, half steps"

| 2: from (40, 10), x - 0.25 and y + 1 a pixel.
        move.l  #0x000A0028, A1_PIXEL
        move.l  #0x0001FFFF, A1_INC
        move.l  #0x0000C000, A1_FINC
        move.l  #0x55555555, %d2
        LINE8   0x00010008, PATDSEL
        moveq   #0, %d0
        lea     line2(%pc), %a2
        bsr     pixlist
        moveq   #8, %d4
        bsr     countb
        EXPECTL A1_PIXEL, 0x00120026
        EXPECTL A1_FPIXEL, 0
        VERDICT "steep line leaning left"

| 3: from (50, 20) going up, x + 0.25 a pixel.
        move.l  #0x00140032, A1_PIXEL
        move.l  #0xFFFF0000, A1_INC
        move.l  #0x00004000, A1_FINC
        move.l  #0x99999999, %d2
        LINE8   0x00010004, PATDSEL
        moveq   #0, %d0
        lea     line3(%pc), %a2
        bsr     pixlist
        moveq   #4, %d4
        bsr     countb
        EXPECTL A1_PIXEL, 0x00100033
        VERDICT "line going up"

| 4: four lines of four pixels from (20, 30); each line end adds 0.5 to x (the fraction
| step, carried into x) and then (-4, +1).
        move.l  #PIXEL8+WID64+XADDPIX, A1_FLAGS
        move.l  #0x001E0014, A1_PIXEL
        move.l  #0, A1_FPIXEL
        move.l  #0x00008000, A1_FSTEP
        move.l  #0x0001FFFC, A1_STEP
        move.l  #0x33333333, %d2
        LINE8   0x00040004, PATDSEL+UPDA1F+UPDA1
        moveq   #0, %d0
        lea     line4(%pc), %a2
        bsr     pixlist
        moveq   #16, %d4
        bsr     countb
        EXPECTL A1_PIXEL, 0x00220016
        EXPECTL A1_FPIXEL, 0
        VERDICT "slanted block from fractional line steps"

| 5: a 16-bit diagonal from (2, 1), Gouraud from I3 = 0x10 rising 2 a pixel.
        move.l  #L16, A1_BASE
        move.l  #PIXEL16+WID64+XADDINC, A1_FLAGS
        move.l  #0x00010002, A1_PIXEL
        move.l  #0x00010001, A1_INC
        move.l  #0, A1_FINC
        move.l  #0x77007700, B_PATD
        move.l  #0x100000, B_I3
        move.l  #0x020000, B_IINC
        move.l  #0x00010006, B_COUNT
        BLIT    PATDSEL+GOURD
        moveq   #0, %d0
        lea     L16+128+4, %a1
        move.w  #0x7710, %d2
        moveq   #5, %d5
1:      cmp.w   (%a1), %d2
        beq.s   2f
        addq.l  #1, %d0
2:      lea     130(%a1), %a1
        addq.w  #2, %d2
        dbra    %d5, 1b
        lea     L16, %a1                | nothing else drawn
        move.w  #64*16-1, %d5
        moveq   #0, %d3
3:      tst.w   (%a1)+
        beq.s   4f
        addq.w  #1, %d3
4:      dbra    %d5, 3b
        cmpi.w  #6, %d3
        beq.s   5f
        addq.l  #1, %d0
5:      VERDICT "gouraud diagonal"
        rts

| %a2: (x, y) word pairs ending with -1; each byte at L8 + y * 64 + x that is not the low
| byte of %d2 adds 1 to %d0.
pixlist:
1:      move.w  (%a2)+, %d3
        bmi.s   2f
        move.w  (%a2)+, %d4
        lsl.w   #6, %d4
        add.w   %d3, %d4
        lea     L8, %a1
        cmp.b   0(%a1,%d4.w), %d2
        beq.s   1b
        addq.l  #1, %d0
        bra.s   1b
2:      rts

| Adds 1 to %d0 unless exactly %d4.w bytes of L8 hold the low byte of %d2.
countb:
        lea     L8, %a1
        move.w  #L8SIZE-1, %d5
        moveq   #0, %d3
1:      cmp.b   (%a1)+, %d2
        bne.s   2f
        addq.w  #1, %d3
2:      dbra    %d5, 1b
        cmp.w   %d3, %d4
        beq.s   3f
        addq.l  #1, %d0
3:      rts

line1:  .word   10, 5, 11, 5, 12, 6, 13, 6, 14, 7, 15, 7, 16, 8, 17, 8, -1
line2:  .word   40, 10, 39, 11, 39, 12, 39, 13, 39, 14, 38, 15, 38, 16, 38, 17, -1
line3:  .word   50, 20, 50, 19, 50, 18, 50, 17, -1
line4:  .word   20, 30, 21, 30, 22, 30, 23, 30, 20, 31, 21, 31, 22, 31, 23, 31
        .word   21, 32, 22, 32, 23, 32, 24, 32, 21, 33, 22, 33, 23, 33, 24, 33, -1
