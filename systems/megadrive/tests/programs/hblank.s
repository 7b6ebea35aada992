| Plane bases and scroll changed in the horizontal blank before line 100, found by
| waiting for the V counter to read 100: it does so from near the start of the blank,
| so the whole of line 100 must show the new name tables and the new scroll.
| Old: plane A (the left 160 dots) red, plane B (the rest) blue, no scroll. New: plane
| A green and 8 dots to the right, plane B white. The program checks that its writes
| ended in the blank; the test checks the picture (rows 99 and 100).

        .include "md.inc"

        .equ    frames, 0xFF0100
        .equ    hvafter, 0xFF0102       | HV counter after the writes

        .text
        header_top "HBLANK PLANE TEST", "J"
        no_save_memory
        header_bottom "JUE"

start:  move.w  #0x2700,%sr
        lea     VCTRL,%a0
        lea     VCTRL,%a4               | a0 and a1 belong to the report
        lea     VHV,%a5
        lea     VDATA,%a2
        lea     regs,%a3
        moveq   #12,%d0
1:      move.w  (%a3)+,(%a0)
        dbra    %d0,1b
        move.l  #0xC0020000,(%a0)       | colours 1-4
        move.w  #0x000E,(%a2)
        move.w  #0x00E0,(%a2)
        move.w  #0x0E00,(%a2)
        move.w  #0x0EEE,(%a2)
        move.l  #0x40200000,(%a0)       | tiles 1-4, each of one colour
        move.w  #0x1111,%d0
        moveq   #3,%d1
2:      moveq   #15,%d2
3:      move.w  %d0,(%a2)
        dbra    %d2,3b
        addi.w  #0x1111,%d0
        dbra    %d1,2b
        move.l  #0x60000000,(%a0)       | A at 0x2000: red left half
        moveq   #1,%d0
        moveq   #0,%d1
        bsr     table
        move.l  #0x40000001,(%a0)       | A at 0x4000: green left half
        moveq   #2,%d0
        bsr     table
        move.l  #0x60000001,(%a0)       | B at 0x6000: blue
        moveq   #3,%d0
        moveq   #3,%d1
        bsr     table
        move.l  #0x40000002,(%a0)       | B at 0x8000: white
        moveq   #4,%d0
        moveq   #4,%d1
        bsr     table
        move.w  #0x8164,(%a0)           | display and vertical interrupt on
        move.w  #0x2000,%sr
main:   move.w  frames,%d0
1:      cmp.w   frames,%d0              | the next frame
        beq.s   1b
2:      cmpi.b  #100,(%a5)              | V counter 100
        bne.s   2b
        move.w  #0x8210,(%a4)           | plane A at 0x4000
        move.w  #0x8404,(%a4)           | plane B at 0x8000
        move.l  #0x7C000003,(%a4)       | plane A scrolled 8 dots right
        move.w  #8,(%a2)
        move.w  (%a5),hvafter
        cmpi.w  #4,frames
        blo.s   main
        moveq   #1,%d7                  | the writes ended in the blank before line 100
        cmpi.b  #100,hvafter
        bne     fail
        cmpi.b  #0xA5,hvafter+1
        blo     fail
        bra     pass

| A name table of 32 rows: tile d0 in cells 0-19, d1 in cells 20-63.
table:  moveq   #31,%d3
1:      moveq   #19,%d2
2:      move.w  %d0,(%a2)
        dbra    %d2,2b
        moveq   #43,%d2
3:      move.w  %d1,(%a2)
        dbra    %d2,3b
        dbra    %d3,1b
        rts

vint:   move.w  #0x8208,(%a4)           | the old tables and scroll for the next frame
        move.w  #0x8403,(%a4)
        move.l  #0x7C000003,(%a4)
        move.w  #0,(%a2)
        addq.w  #1,frames
        rte
hint:   rte

regs:   .word   0x8004, 0x8104, 0x8208, 0x8403, 0x8578, 0x8700, 0x8AFF, 0x8B00
        .word   0x8C81, 0x8D3F, 0x8F02, 0x9001, 0x9100

        report_routines
passtext: .asciz "hblank: plane bases and scroll written in the blank"
failtext: .asciz "hblank: failed"
        .even
