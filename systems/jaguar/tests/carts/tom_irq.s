| Tom's interrupt controller and Jerry's line into it, as the 68000 sees them (result
| block: tom_report.inc). The video interrupt comes at line 497 (VI as the boot left it).
|   0 latched while disabled   a source latches with its enable off; enabling shows it
|   1 taken when unmasked      the latched source interrupts as soon as the mask drops to 1
|   2 level 2, vector 64       the handler runs at mask 2 and interrupted mask 1
|   3 mask 2 holds it          at mask 2 it waits, shown pending, until the mask drops
|   4 clearing drops it        clearing the latch withdraws the request
|   5 enables keep it          disabling leaves the request (taken with nothing to see);
|                              enabling the still-latched source raises it again
|   6 stop wakes               STOP ends with the video interrupt at its line
|   7 Jerry's timer            Jerry's timer 1 through Tom: 22 or 23 in 10 fields (VALUES)
|   8 Jerry's line             latched by Tom while disabled, shown once enabled, gone
|                              when Jerry's source is acknowledged
|   9 other sources stay       a falling Jerry line keeps a pending video request
|  10 Jerry's DSP source       D_CTRL's CPUINT bit interrupts the 68000 through Jerry and Tom

        .include "tom_report.inc"
        .equ    JPIT1, 0xF10000
        .equ    JPIT2, 0xF10002
        .equ    JENABLES, 0xF10021

        HEADER
start:  move.w  #0x2700, %sr
        lea     0x4000, %sp
        BEGIN
        move.w  #0x1F00, INT1           | clear everything, enable nothing

        moveq   #0, %d6
        bsr     nextvi
        tst.b   INTPEND
        EXPECT  eq
        move.b  #0x01, INTPEND          | enable the video interrupt
        cmpi.b  #0x01, INTPEND
        EXPECT  eq
        VERDICT 0, "latched while disabled"

        moveq   #0, %d6
        tst.w   NVIDEO
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        cmpi.w  #1, NVIDEO
        EXPECT  eq
        VERDICT 1, "taken when unmasked"

        moveq   #0, %d6
        move.w  HANDLERSR, %d0
        andi.w  #0x2700, %d0
        cmpi.w  #0x2200, %d0
        EXPECT  eq
        move.w  STACKEDSR, %d0
        andi.w  #0x2700, %d0
        cmpi.w  #0x2100, %d0
        EXPECT  eq
        VERDICT 2, "level 2 vector 64"

        moveq   #0, %d6
        move.w  #0x2200, %sr
        move.w  NVIDEO, %d3
        bsr     nextvi
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        cmpi.b  #0x01, INTPEND
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        addq.w  #1, %d3
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        VERDICT 3, "mask 2 holds it"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  NVIDEO, %d3
        move.w  SPURIOUS, %d4
        bsr     nextvi
        cmpi.b  #0x01, INTPEND
        EXPECT  eq
        move.b  #0x01, INT1             | clear the video latch
        tst.b   INTPEND
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        cmp.w   SPURIOUS, %d4
        EXPECT  eq
        VERDICT 4, "clearing drops it"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  NVIDEO, %d3
        move.w  SPURIOUS, %d4
        bsr     nextvi
        move.b  #0, INTPEND             | enable nothing: the request stays
        tst.b   INTPEND
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        addq.w  #1, %d4
        cmp.w   SPURIOUS, %d4
        EXPECT  eq
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        move.b  #0x01, INTPEND          | the video latch is still set: taken again
        nop
        nop
        addq.w  #1, %d3
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        VERDICT 5, "enables keep it"

        moveq   #0, %d6
        move.w  NVIDEO, %d3
        stop    #0x2100
        move.w  VC, %d1
        andi.w  #0x7FF, %d1
        move.w  %d1, VALUES+2
        addq.w  #1, %d3
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        cmpi.w  #497, %d1
        EXPECT  cc
        cmpi.w  #499, %d1
        EXPECT  ls
        VERDICT 6, "stop wakes"

        moveq   #0, %d6
        move.w  #99, JPIT1              | 100 x 2,000 clocks: 7.52 ms
        move.w  #1999, JPIT2
        move.b  #0x3F, JINTCTRL
        move.b  #0x04, JENABLES         | Jerry: timer 1
        move.w  #0x1F11, INT1           | Tom: video and Jerry
        WAITFIELDS 1
        clr.w   NJERRY
        WAITFIELDS 10
        move.w  NJERRY, %d1
        move.w  %d1, VALUES
        cmpi.w  #22, %d1                | 4,427,800 clocks / 200,000
        EXPECT  cc
        cmpi.w  #23, %d1
        EXPECT  ls
        VERDICT 7, "Jerry's timer"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  #0x1F01, INT1           | Tom: video only
        move.b  #0x3F, JINTCTRL
        bsr     jerrytimer
        btst    #4, INTPEND             | latched by Tom but not enabled
        EXPECT  eq
        move.b  #0x11, INTPEND
        btst    #4, INTPEND
        EXPECT  ne
        move.w  NJERRY, %d3
        move.b  #0x04, JINTCTRL         | Jerry's line falls
        nop
        btst    #4, INTPEND
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        cmp.w   NJERRY, %d3
        EXPECT  eq
        VERDICT 8, "Jerry's line"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  #0x1F11, INT1
        move.b  #0x3F, JINTCTRL
        move.w  NVIDEO, %d3
        move.w  NJERRY, %d4
        bsr     nextvi
        bsr     jerrytimer
        cmpi.b  #0x11, INTPEND
        EXPECT  eq
        move.b  #0x04, JINTCTRL         | Jerry's line falls, the video request stays
        nop
        cmpi.b  #0x01, INTPEND
        EXPECT  eq
        move.w  #0x2100, %sr
        nop
        nop
        addq.w  #1, %d3
        cmp.w   NVIDEO, %d3
        EXPECT  eq
        cmp.w   NJERRY, %d4
        EXPECT  eq
        VERDICT 9, "other sources stay"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  #0, JPIT1               | timer 1 off (its last event may still come)
        move.b  #0x3F, JINTCTRL
        move.b  #0x02, JENABLES         | Jerry: the DSP's interrupt of the 68000 only
        move.w  NJERRY, %d3
        move.w  #0x2100, %sr
        move.w  #0x0002, 0xF1A116       | D_CTRL: CPUINT, the DSP stays stopped
        nop
        nop
        addq.w  #1, %d3
        cmp.w   NJERRY, %d3
        EXPECT  eq
        btst    #1, JPENDING            | acknowledged by the handler
        EXPECT  eq
        VERDICT 10, "Jerry's DSP source"

        move.w  #0x2700, %sr
        move.b  #0, JENABLES
        FINISH

| Waits, masked, until the next video interrupt line has passed (line 10, then 499).
nextvi: move.w  #10, %d0
        bsr     waitline
        move.w  #499, %d0
        bra     waitline

| Waits until Jerry's timer 1 has latched, then one more instruction for its line to reach Tom.
jerrytimer:
        btst    #2, JPENDING
        beq.s   jerrytimer
        nop
        rts

        ROUTINES
