| Blitter clipping to A1's window from the 68000: a fill crossing the right and bottom
| edges (pointers still stepping over the clipped pixels), a fill starting at negative
| coordinates without the clip, a copy into A2 clipped by where A1 reads, Gouraud under
| the clip, and a line kept from wrapping onto the next row.
        .include "blit_common.inc"

        .equ    C16, 0x17000            | 64 x 16, 16-bit, 0x1111 to start with
        .equ    SRC, 0x18000            | one row of 0x2222
        .equ    FLAGS16, PIXEL16+WID64

tests:
        lea     C16, %a1
        move.w  #64*16, %d1
        move.w  #0x1111, %d2
        bsr     fillw
        lea     SRC, %a1
        moveq   #64, %d1
        move.w  #0x2222, %d2
        bsr     fillw
        move.l  #C16, A1_BASE

| 1: 8 x 6 pixels from (16, 5) in a 20 x 8 window: x 16..19 of rows 5..7 are drawn.
        move.l  #FLAGS16+XADDPHR, A1_FLAGS
        move.l  #0x00080014, A1_CLIP
        move.l  #0x00050010, A1_PIXEL
        move.l  #0x0001FFF8, A1_STEP
        move.l  #0xAAAAAAAA, B_PATD
        move.l  #0xAAAAAAAA, B_PATD+4
        move.l  #0x00060008, B_COUNT
        BLIT    PATDSEL+CLIP_A1+UPDA1
        moveq   #0, %d0
        lea     C16+4*128+14*2, %a1
        lea     clip1(%pc), %a2
        moveq   #12, %d1
        moveq   #8, %d3
        move.w  #128, %d4
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x000B0010
        VERDICT "fill clipped at the right and bottom"

| 2: 6 x 4 pixels from (-3, -2), no clip: only x 0..2 of rows 0 and 1 are drawn.
        move.l  #FLAGS16+XADDPIX, A1_FLAGS
        move.l  #0xFFFEFFFD, A1_PIXEL
        move.l  #0x0001FFFA, A1_STEP
        move.l  #0xBBBBBBBB, B_PATD
        move.l  #0x00040006, B_COUNT
        BLIT    PATDSEL+UPDA1
        moveq   #0, %d0
        lea     C16, %a1
        lea     clip2(%pc), %a2
        moveq   #8, %d1
        moveq   #3, %d3
        move.w  #128, %d4
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x0002FFFD
        VERDICT "negative coordinates skipped"

| 3: 6 pixels copied from A1 (14, 0) into A2 (0, 14); the window (17 wide) is A1's, so
| only the first three arrive.
        move.l  #SRC, A1_BASE
        move.l  #C16, A2_BASE
        move.l  #FLAGS16+XADDPIX, A2_FLAGS
        move.l  #0x00400011, A1_CLIP
        move.l  #0x0000000E, A1_PIXEL
        move.l  #0x000E0000, A2_PIXEL
        move.l  #0x00010006, B_COUNT
        BLIT    SRCEN+LFU_S+DSTA2+CLIP_A1
        moveq   #0, %d0
        lea     C16+14*128, %a1
        lea     clip3(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "copy into a2 clipped by a1"
        move.l  #C16, A1_BASE

| 4: Gouraud in phrase mode under a 6-wide window: the pixels inside keep their
| intensities and the pointer still ends past the clipped ones.
        move.l  #FLAGS16+XADDPHR, A1_FLAGS
        move.l  #0x00100006, A1_CLIP
        move.l  #0x000D0000, A1_PIXEL
        move.l  #0x50005000, B_PATD
        move.l  #0x50005000, B_PATD+4
        move.l  #0x100000, B_I0
        move.l  #0x110000, B_I1
        move.l  #0x120000, B_I2
        move.l  #0x130000, B_I3
        move.l  #0x040000, B_IINC
        move.l  #0x00010008, B_COUNT
        BLIT    PATDSEL+GOURD+CLIP_A1
        moveq   #0, %d0
        lea     C16+13*128, %a1
        lea     clip4(%pc), %a2
        moveq   #10, %d1
        moveq   #1, %d3
        bsr     cmprows
        EXPECTL A1_PIXEL, 0x000D0008
        VERDICT "gouraud under the clip"

| 5: a diagonal from (60, 2) in a 64 x 16 window: (60..63, 2..5) are drawn and the four
| pixels past the right edge do not wrap onto the next rows.
        move.l  #FLAGS16+XADDINC, A1_FLAGS
        move.l  #0x00100040, A1_CLIP
        move.l  #0x0002003C, A1_PIXEL
        move.l  #0, A1_FPIXEL
        move.l  #0x00010001, A1_INC
        move.l  #0, A1_FINC
        move.l  #0xCCCCCCCC, B_PATD
        move.l  #0x00010008, B_COUNT
        BLIT    PATDSEL+CLIP_A1
        moveq   #0, %d0
        lea     C16+2*128+60*2, %a1
        moveq   #3, %d5
1:      cmpi.w  #0xCCCC, (%a1)
        beq.s   2f
        addq.l  #1, %d0
2:      lea     130(%a1), %a1
        dbra    %d5, 1b
        lea     C16, %a1
        move.w  #64*16-1, %d5
        moveq   #0, %d3
3:      cmpi.w  #0xCCCC, (%a1)+
        bne.s   4f
        addq.w  #1, %d3
4:      dbra    %d5, 3b
        cmpi.w  #4, %d3
        beq.s   5f
        addq.l  #1, %d0
5:      EXPECTL A1_PIXEL, 0x000A0044
        VERDICT "line kept from wrapping"
        rts

clip1:  .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .rept   3
        .word   0x1111, 0x1111, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .endr
        .rept   4
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .endr
clip2:  .word   0xBBBB, 0xBBBB, 0xBBBB, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0xBBBB, 0xBBBB, 0xBBBB, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
        .word   0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
clip3:  .word   0x2222, 0x2222, 0x2222, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111
clip4:  .word   0x5010, 0x5011, 0x5012, 0x5013, 0x5014, 0x5015, 0x1111, 0x1111, 0x1111, 0x1111
