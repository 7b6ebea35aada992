| Blitter copies from the 68000, A2 to A1 unless said: pixel mode with line steps on both
| pointers, phrase mode with the source realigned at each line end, A2 as the destination,
| a source stepping two rows a line, exclusive-or with the destination read, both
| pointers walking to the left, and the CRY add of source and destination.
        .include "blit_common.inc"

        .equ    SRC, 0x13000            | 64 x 8, 16-bit: pixel (x, y) holds y * 0x100 + x
        .equ    DST, 0x14000            | 64 x 8, 16-bit, 0xEEEE to start with
        .equ    FLAGS16, PIXEL16+WID64

tests:
        lea     SRC, %a1
        moveq   #0, %d2
1:      moveq   #0, %d3
2:      move.w  %d2, %d1
        lsl.w   #8, %d1
        or.w    %d3, %d1
        move.w  %d1, (%a1)+
        addq.w  #1, %d3
        cmpi.w  #64, %d3
        bne.s   2b
        addq.w  #1, %d2
        cmpi.w  #8, %d2
        bne.s   1b
        lea     DST, %a1
        move.w  #512, %d1
        move.w  #0xEEEE, %d2
        bsr     fillw
        move.l  #SRC, A2_BASE
        move.l  #DST, A1_BASE

| 1: 5 x 3 pixels from (2, 1) to (7, 4) in pixel mode, both pointers stepping (-5, +1).
        move.l  #FLAGS16+XADDPIX, A1_FLAGS
        move.l  #FLAGS16+XADDPIX, A2_FLAGS
        move.l  #0x00040007, A1_PIXEL
        move.l  #0x00010002, A2_PIXEL
        move.l  #0x0001FFFB, A1_STEP
        move.l  #0x0001FFFB, A2_STEP
        move.l  #0x00030005, B_COUNT
        BLIT    SRCEN+LFU_S+UPDA1+UPDA2
        moveq   #0, %d0
        lea     DST+3*128+6*2, %a1
        lea     copy1(%pc), %a2
        moveq   #8, %d1
        moveq   #5, %d3
        move.w  #128, %d4
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x00070007
        EXPECTL A2_PIXEL, 0x00040002
        VERDICT "pixel-mode copy with steps"

| 2: 8 x 2 pixels from (4, 0) to (8, 0) in phrase mode; the source is realigned to its
| next phrase at each line end, then both step (-8, +1).
        move.l  #FLAGS16+XADDPHR, A1_FLAGS
        move.l  #FLAGS16+XADDPHR, A2_FLAGS
        move.l  #0x00000008, A1_PIXEL
        move.l  #0x00000004, A2_PIXEL
        move.l  #0x0001FFF8, A1_STEP
        move.l  #0x0001FFF8, A2_STEP
        move.l  #0x00020008, B_COUNT
        BLIT    SRCEN+LFU_S+UPDA1+UPDA2
        moveq   #0, %d0
        lea     DST+6*2, %a1
        lea     copy2(%pc), %a2
        moveq   #12, %d1
        moveq   #2, %d3
        move.w  #128, %d4
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x00020008
        EXPECTL A2_PIXEL, 0x00020004
        VERDICT "phrase-mode copy realigns the source"

| 3: A2 as the destination: 4 pixels from A1 (10, 2) of the source to A2 (30, 0).
        move.l  #SRC, A1_BASE
        move.l  #DST, A2_BASE
        move.l  #FLAGS16+XADDPIX, A1_FLAGS
        move.l  #FLAGS16+XADDPIX, A2_FLAGS
        move.l  #0x0002000A, A1_PIXEL
        move.l  #0x0000001E, A2_PIXEL
        move.l  #0x00010004, B_COUNT
        BLIT    SRCEN+LFU_S+DSTA2
        moveq   #0, %d0
        lea     DST+28*2, %a1
        lea     copy3(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        EXPECTL A2_PIXEL, 0x00000022
        VERDICT "copy into a2"
        move.l  #SRC, A2_BASE
        move.l  #DST, A1_BASE

| 4: the source steps (-4, +2): rows 0, 2 and 4 land on three lines from (40, 2).
        move.l  #0x00020028, A1_PIXEL
        move.l  #0x00000000, A2_PIXEL
        move.l  #0x0001FFFC, A1_STEP
        move.l  #0x0002FFFC, A2_STEP
        move.l  #0x00030004, B_COUNT
        BLIT    SRCEN+LFU_S+UPDA1+UPDA2
        moveq   #0, %d0
        lea     DST+2*128+38*2, %a1
        lea     copy4(%pc), %a2
        moveq   #8, %d1
        moveq   #3, %d3
        move.w  #128, %d4
        bsr     cmprows
        VERDICT "source stepping two rows"

| 5: source exclusive-or destination (destination read), row 5 onto (50, 7).
        move.l  #0x00070032, A1_PIXEL
        move.l  #0x00050000, A2_PIXEL
        move.l  #0x00010004, B_COUNT
        BLIT    SRCEN+DSTEN+LFU_XOR
        moveq   #0, %d0
        lea     DST+7*128+50*2, %a1
        lea     copy5(%pc), %a2
        moveq   #5, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "exclusive-or with the destination"

| 6: both pointers walking left: (13..10, 6) to (60..57, 1).
        move.l  #FLAGS16+XADDPIX+XSIGNSUB, A1_FLAGS
        move.l  #FLAGS16+XADDPIX+XSIGNSUB, A2_FLAGS
        move.l  #0x0001003C, A1_PIXEL
        move.l  #0x0006000D, A2_PIXEL
        move.l  #0x00010004, B_COUNT
        BLIT    SRCEN+LFU_S
        moveq   #0, %d0
        lea     DST+128+56*2, %a1
        lea     copy6(%pc), %a2
        moveq   #6, %d1
        moveq   #1, %d3
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x00010038
        EXPECTL A2_PIXEL, 0x00060009
        VERDICT "copy walking left"

| 7: CRY add of source and destination, with the colour nibble's carry into the top one:
| intensities clamp at 0xFF and go down with a negative source byte.
        lea     DST+6*128+56*2, %a1
        moveq   #4, %d1
        move.w  #0x12F0, %d2
        bsr     fillw
        move.l  #0x212021E0, SRC+7*128+60*2
        move.l  #0x0F00F000, SRC+7*128+62*2
        move.l  #FLAGS16+XADDPIX, A1_FLAGS
        move.l  #FLAGS16+XADDPIX, A2_FLAGS
        move.l  #0x00060038, A1_PIXEL
        move.l  #0x0007003C, A2_PIXEL
        move.l  #0x00010004, B_COUNT
        BLIT    SRCEN+DSTEN+ADDDSEL+TOPNEN
        moveq   #0, %d0
        lea     DST+6*128+56*2, %a1
        lea     copy7(%pc), %a2
        moveq   #4, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "cry add of source and destination"
        rts

copy1:  .word   0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE
copy2:  .word   0xEEEE, 0xEEEE, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0xEEEE, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A, 0x010B, 0xEEEE, 0xEEEE
copy3:  .word   0xEEEE, 0xEEEE, 0x020A, 0x020B, 0x020C, 0x020D, 0xEEEE, 0xEEEE
copy4:  .word   0xEEEE, 0xEEEE, 0x0000, 0x0001, 0x0002, 0x0003, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0xEEEE, 0x0200, 0x0201, 0x0202, 0x0203, 0xEEEE, 0xEEEE
        .word   0xEEEE, 0xEEEE, 0x0400, 0x0401, 0x0402, 0x0403, 0xEEEE, 0xEEEE
copy5:  .word   0xEBEE, 0xEBEF, 0xEBEC, 0xEBED, 0xEEEE
copy6:  .word   0xEEEE, 0x060A, 0x060B, 0x060C, 0x060D, 0xEEEE
copy7:  .word   0x33FF, 0x33D0, 0x21F0, 0x02F0
