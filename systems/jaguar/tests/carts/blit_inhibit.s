| Blitter write inhibits from the 68000: the data comparator on the source (transparent
| copy) and on the destination (protected colour), the zero-source inhibit, and the source
| bit mask: bit-to-pixel expansion of a 1-bit source with the pattern, the same with the
| destination read and added to, and the mask taken from an 8-bit source's top bits.
        .include "blit_common.inc"

        .equ    I16, 0x19000            | 64 x 8, 16-bit, 0xEEEE to start with
        .equ    ISRC, 0x1A000           | 64 x 4, 16-bit sources (rows 0..2)
        .equ    MONO, 0x1B000           | 64 x 1, 1-bit
        .equ    S8, 0x1C000             | 8-bit
        .equ    FLAGS16, PIXEL16+WID64+XADDPIX

| A one-line blit of \count pixels from A2 at \srcpixel (y << 16 | x) to A1 (0, \row).
.macro  ROW row, srcpixel, count, cmd
        move.l  #\row<<16, A1_PIXEL
        move.l  #\srcpixel, A2_PIXEL
        move.l  #0x00010000+\count, B_COUNT
        BLIT    \cmd
.endm

tests:
        lea     I16, %a1
        move.w  #64*8, %d1
        move.w  #0xEEEE, %d2
        bsr     fillw
        lea     I16+4*128, %a1
        moveq   #8, %d1
        move.w  #0xEEFF, %d2
        bsr     fillw
        lea     src0(%pc), %a0          | source rows 0..2
        lea     ISRC, %a1
        moveq   #8, %d1
        bsr     copyw
        lea     ISRC+128, %a1
        moveq   #4, %d1
        bsr     copyw
        lea     ISRC+256, %a1
        moveq   #4, %d1
        bsr     copyw
        lea     I16+128, %a1            | row 1: two pixels of the protected colour
        moveq   #4, %d1
        bsr     copyw
        move.w  #0xA53C, MONO
        move.l  #0xA0FFFFFF, S8
        move.l  #0xFFFFFFFF, S8+4
        move.l  #I16, A1_BASE
        move.l  #FLAGS16, A1_FLAGS
        move.l  #ISRC, A2_BASE
        move.l  #FLAGS16, A2_FLAGS

| 1: a copy whose source pixels equal to the pattern (0) are not written.
        move.l  #0, B_PATD
        ROW     0, 0x00000000, 8, SRCEN+LFU_S+DCOMPEN
        moveq   #0, %d0
        lea     I16, %a1
        lea     inh1(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "source comparator"

| 2: a copy that leaves the destination's pixels of colour 0x5555 alone.
        move.l  #0x55555555, B_PATD
        ROW     1, 0x00010000, 4, SRCEN+LFU_S+CMPDST+DCOMPEN
        moveq   #0, %d0
        lea     I16+128, %a1
        lea     inh2(%pc), %a2
        moveq   #4, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "destination comparator"

| 3: zero source pixels are not written.
        ROW     2, 0x00020000, 4, SRCEN+LFU_S+ZSRCINH
        moveq   #0, %d0
        lea     I16+256, %a1
        lea     inh3(%pc), %a2
        moveq   #4, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "zero source inhibit"

| 4: 0xA5 as eight 1-bit pixels expanded to the pattern's colour.
        move.l  #MONO, A2_BASE
        move.l  #PIXEL1+WID64+XADDPIX, A2_FLAGS
        move.l  #0xF0F0F0F0, B_PATD
        ROW     3, 0x00000000, 8, PATDSEL+BCOMPEN
        moveq   #0, %d0
        lea     I16+3*128, %a1
        lea     inh4(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "bit to pixel"

| 5: 0x3C as eight 1-bit pixels added to the destination where set (plain add).
        ROW     4, 0x00000008, 8, SRCEN+DSTEN+BCOMPEN+ADDDSEL+TOPBEN
        moveq   #0, %d0
        lea     I16+4*128, %a1
        lea     inh5(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "bit to pixel with the destination added"

| 6: an 8-bit source: its phrase's top bits (0xA0...) mask the destination's pixels.
        move.l  #S8, A2_BASE
        move.l  #PIXEL8+WID64+XADDPIX, A2_FLAGS
        ROW     5, 0x00000000, 8, PATDSEL+BCOMPEN
        moveq   #0, %d0
        lea     I16+5*128, %a1
        lea     inh6(%pc), %a2
        moveq   #8, %d1
        moveq   #1, %d3
        bsr     cmprows
        VERDICT "bit mask from an 8-bit source"
        rts

| Copies %d1.w words from %a0 to %a1.
copyw:  subq.w  #1, %d1
1:      move.w  (%a0)+, (%a1)+
        dbra    %d1, 1b
        rts

src0:   .word   0x1234, 0x0000, 0x5678, 0x0000, 0x9ABC, 0x0000, 0xDEF0, 0x0000
        .word   0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3
        .word   0x0000, 0x0007, 0x0000, 0x0009
        .word   0x5555, 0x1111, 0x5555, 0x2222
inh1:   .word   0x1234, 0xEEEE, 0x5678, 0xEEEE, 0x9ABC, 0xEEEE, 0xDEF0, 0xEEEE
inh2:   .word   0x5555, 0xA1A1, 0x5555, 0xA3A3
inh3:   .word   0xEEEE, 0x0007, 0xEEEE, 0x0009
inh4:   .word   0xF0F0, 0xEEEE, 0xF0F0, 0xEEEE, 0xEEEE, 0xF0F0, 0xEEEE, 0xF0F0
inh5:   .word   0xEEFF, 0xEEFF, 0xEF00, 0xEF00, 0xEF00, 0xEF00, 0xEEFF, 0xEEFF
inh6:   .word   0xF0F0, 0xEEEE, 0xF0F0, 0xEEEE, 0xF0F0, 0xEEEE, 0xF0F0, 0xEEEE
