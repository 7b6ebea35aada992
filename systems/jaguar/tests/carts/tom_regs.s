| Tom's registers and its interval timer, checked by the 68000 (result block: tom_report.inc).
|   0 memory configuration    MEMCON1 as the boot left it, MEMCON2 read back
|   1 video registers         VMODE and VI read back; HP, VP, VDB, VDE as the boot left them
|   2 halfline counters       VC moves; HC stays within HP and shows VC's half in bit 10
|   3 timer registers idle    an unarmed timer reads back its prescaler and divider
|   4 timer counts down       armed at 100 x 1,000 clocks, the divider count falls
|   5 timer interrupts        44 or 45 timer interrupts in 10 fields (VALUES+8)
|   6 timer stops             a prescaler of 0 lets the pending event fire once, then no more
|   7 horizontal count moves  three HC reads about 200 clocks apart in one halfline rise

        .include "tom_report.inc"
        .equ    MEMCON1, 0xF00000
        .equ    MEMCON2, 0xF00002
        .equ    HC, 0xF00004
        .equ    VMODE, 0xF00028
        .equ    HP, 0xF0002E
        .equ    VP, 0xF0003E
        .equ    VDB, 0xF00046
        .equ    VDE, 0xF00048
        .equ    VI, 0xF0004E
        .equ    PIT0, 0xF00050
        .equ    PIT1, 0xF00052

        HEADER
start:  move.w  #0x2700, %sr
        lea     0x4000, %sp
        BEGIN

        moveq   #0, %d6
        move.w  MEMCON1, %d0
        move.w  %d0, VALUES
        cmpi.w  #0x1865, %d0            | 0x1861 and the header's ROM width
        EXPECT  eq
        move.w  #0x35CC, MEMCON2
        cmpi.w  #0x35CC, MEMCON2
        EXPECT  eq
        move.w  #0, MEMCON2
        VERDICT 0, "memory configuration"

        moveq   #0, %d6
        move.w  #0x0123, VI
        cmpi.w  #0x0123, VI
        EXPECT  eq
        move.w  #497, VI
        move.w  #0x06C1, VMODE
        cmpi.w  #0x06C1, VMODE
        EXPECT  eq
        move.w  #0, VMODE
        cmpi.w  #844, HP
        EXPECT  eq
        cmpi.w  #523, VP
        EXPECT  eq
        cmpi.w  #46, VDB
        EXPECT  eq
        cmpi.w  #496, VDE
        EXPECT  eq
        VERDICT 1, "video registers"

        moveq   #0, %d6
        move.w  VC, %d0
        move.w  #2000, %d2              | about 47 halflines
1:      dbra    %d2, 1b
        cmp.w   VC, %d0
        EXPECT  ne
2:      move.w  VC, %d0                 | HC between two equal VC reads
        move.w  HC, %d1
        cmp.w   VC, %d0
        bne.s   2b
        move.w  %d1, VALUES+4
        move.w  %d0, VALUES+6
        move.w  %d1, %d3
        andi.w  #0x3FF, %d3
        cmpi.w  #844, %d3
        EXPECT  ls
        btst    #10, %d1
        sne     %d3
        btst    #0, %d0
        sne     %d4
        cmp.b   %d3, %d4
        EXPECT  eq
        VERDICT 2, "halfline counters"

        moveq   #0, %d6
        move.b  #0x12, PIT0             | the high byte alone does not arm the timer
        cmpi.w  #0x1200, PIT0
        EXPECT  eq
        tst.w   PIT1
        EXPECT  eq
        move.b  #0, PIT0
        VERDICT 3, "timer registers idle"

        moveq   #0, %d6
        move.w  #99, PIT0               | 100 x 1,000 clocks: 3.76 ms
        move.w  #999, PIT1
        move.w  PIT1, %d0
        move.w  PIT0, %d1
        move.w  #50, %d2                | about 500 cycles, 10 divider steps
1:      dbra    %d2, 1b
        move.w  PIT1, %d2
        move.w  %d0, VALUES+12
        move.w  %d2, VALUES+14
        cmpi.w  #999, %d0
        EXPECT  ls
        cmpi.w  #99, %d1
        EXPECT  ls
        cmp.w   %d0, %d2
        EXPECT  cs
        VERDICT 4, "timer counts down"

        moveq   #0, %d6
        move.w  #0x0909, INT1           | clear, then enable, the video and timer interrupts
        move.w  #0x2100, %sr
        WAITFIELDS 1
        clr.w   NPIT
        WAITFIELDS 10
        move.w  NPIT, %d1
        move.w  %d1, VALUES+8
        cmpi.w  #44, %d1                | 4,427,800 clocks / 100,000
        EXPECT  cc
        cmpi.w  #45, %d1
        EXPECT  ls
        VERDICT 5, "timer interrupts"

        moveq   #0, %d6
        move.w  #0x2700, %sr
        move.w  #0, PIT0                | not re-armed; the pending event still fires
        clr.w   NPIT
        move.w  #0x2100, %sr
        WAITFIELDS 3
        move.w  NPIT, %d1
        move.w  %d1, VALUES+10
        cmpi.w  #1, %d1
        EXPECT  eq
        VERDICT 6, "timer stops"

        moveq   #0, %d6
        move.w  #0x2700, %sr
1:      move.w  VC, %d0
        move.w  HC, %d1
        moveq   #8, %d2                 | about 100 cycles: 200 clocks
2:      dbra    %d2, 2b
        move.w  HC, %d3
        moveq   #8, %d2
2:      dbra    %d2, 2b
        move.w  HC, %d4
        cmp.w   VC, %d0
        bne.s   1b                      | the halfline ended between: again
        move.w  %d1, VALUES+16
        move.w  %d3, VALUES+18
        move.w  %d4, VALUES+20
        andi.w  #0x3FF, %d1
        andi.w  #0x3FF, %d3
        andi.w  #0x3FF, %d4
        cmp.w   %d1, %d3
        EXPECT  hi
        cmp.w   %d3, %d4
        EXPECT  hi
        VERDICT 7, "horizontal count moves"

        FINISH
        ROUTINES
