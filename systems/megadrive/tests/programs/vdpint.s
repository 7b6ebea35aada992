| VDP interrupt timing: the V counter each horizontal interrupt sees while the handler
| writes a new interval to register 10 (the counter reloads as it runs out, so a new
| interval is taken up by the reload after the next interrupt), and a
| vertical or horizontal interrupt enabled while pending, taken after one more instruction.

        .include "md.inc"

        .equ    vcount, 0xFF0100
        .equ    hcount, 0xFF0102
        .equ    armed, 0xFF0104
        .equ    seen, 0xFF0106          | %d3 when the first interrupt of a check came
        .equ    probe, 0xFF0108         | the horizontal interrupt records %d3 while set
        .equ    hints, 0xFF010A         | horizontal interrupts taken
        .equ    lines, 0xFF0110         | V counter of each horizontal interrupt (bytes)

        .text
        header_top "VDP INTERRUPT TEST", "J"
        no_save_memory
        header_bottom "JUE"

start:  move.w  #0x2700,%sr
        move.w  #0x8004,VCTRL
        move.w  #0x8164,VCTRL           | display on, vertical interrupt on
        move.w  #0x8C00,VCTRL           | H32
        move.w  #0x8F02,VCTRL
        move.w  #0x8AFF,VCTRL           | no horizontal interrupt pending from this frame
| 1: V counter at each horizontal interrupt: 5 11 22 60 61 62 224
        moveq   #1,%d7
        clr.w   vcount
        clr.w   hcount
        move.w  #0x2000,%sr
        move.l  #0,%d2
1:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        tst.w   vcount
        beq.s   1b
        move.w  #0x8A05,VCTRL           | interval 5 from the next frame
        clr.w   armed
        move.w  #0x8014,VCTRL           | horizontal interrupts on, in the vertical blank
        nop                             | (one left pending from before is taken after this)
        move.w  #1,armed
        move.l  #0,%d2
2:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        cmpi.w  #7,hcount
        blo.s   2b
        move.w  #0x8004,VCTRL
        lea     lines,%a0
        lea     expected,%a1
        moveq   #6,%d1
3:      cmpm.b  (%a1)+,(%a0)+
        bne     fail
        dbra    %d1,3b
| 2: vertical interrupt enabled while pending is taken after the next instruction
        moveq   #2,%d7
        clr.w   armed
        move.w  #0x8144,VCTRL           | vertical interrupt off
        clr.w   vcount
        move.w  #0xFFFF,seen
        move.l  #0,%d2
4:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        move.w  VCTRL,%d0
        btst    #7,%d0
        beq.s   4b
        moveq   #0,%d3
        move.w  #0x8164,VCTRL           | on again with the flag set
        moveq   #1,%d3                  | runs before the interrupt is taken
        moveq   #2,%d3
        moveq   #100,%d2
5:      tst.w   vcount
        dbne    %d2,5b
        cmpi.w  #1,seen
        bne     fail
| 3: the same for a horizontal interrupt left pending while they were off
        moveq   #3,%d7
        move.w  #0x8A00,VCTRL           | every line
        clr.w   vcount
6:      tst.w   vcount                  | into the next frame's display
        beq.s   6b
        move.w  #0xFFFF,seen
        move.l  #0,%d2
7:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        move.b  VHV,%d0
        cmpi.b  #100,%d0
        bne.s   7b
        moveq   #0,%d3
        move.w  #1,probe
        move.w  #0x8014,VCTRL           | on with one pending
        moveq   #1,%d3
        moveq   #2,%d3
        nop
        move.w  #0x8004,VCTRL
        cmpi.w  #1,seen
        bne     fail
| 4: horizontal then vertical interrupt enabled by two MOVE.Ws while both are pending:
|    the horizontal one is taken, its acknowledge clears the vertical one, and the
|    horizontal one, still pending, is taken a second time
        moveq   #4,%d7
        move.w  #0x2700,%sr
        move.w  #0x8144,VCTRL           | vertical interrupt off
        move.w  #0x8A00,VCTRL           | horizontal interrupt pending every line
        move.l  #0,%d2
9:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        move.w  VCTRL,%d0
        btst    #7,%d0                  | the vertical interrupt pending too
        beq.s   9b
        clr.w   vcount
        clr.w   hints
        move.w  #0x2000,%sr
        move.w  #0x8014,VCTRL           | horizontal on
        move.w  #0x8164,VCTRL           | vertical on
        move.w  #0x8004,VCTRL           | both off again
        move.w  #0x8144,VCTRL
        cmpi.w  #2,hints
        bne     fail
        tst.w   vcount
        bne     fail
        bra     pass

vint:   tst.w   vcount
        bne.s   1f
        move.w  %d3,seen
1:      addq.w  #1,vcount
        rte
hint:   addq.w  #1,hints
        tst.w   probe
        beq.s   8f
        move.w  %d3,seen
        clr.w   probe
8:      tst.w   armed
        bne.s   7f
        rte
7:      movem.l %d0-%d1/%a0,-(%sp)
        moveq   #10,%d1                 | a while into the line
6:      dbra    %d1,6b
        move.w  VHV,%d0
        lsr.w   #8,%d0
        move.w  hcount,%d1
        lea     lines,%a0
        move.b  %d0,(%a0,%d1.w)
        lea     intervals,%a0
        move.b  (%a0,%d1.w),%d0
        ori.w   #0x8A00,%d0
        move.w  %d0,VCTRL
        addq.w  #1,hcount
        cmpi.w  #7,hcount
        blo.s   1f
        move.w  #0x8004,VCTRL
1:      movem.l (%sp)+,%d0-%d1/%a0
        rte

        report_routines
passtext: .asciz "vdpint: horizontal interrupt lines and interval, interrupts enabled while pending"
failtext: .asciz "vdpint: failed"
expected: .byte 5, 11, 22, 60, 61, 62, 224
intervals: .byte 10, 37, 0, 0, 161, 5, 5
        .even
