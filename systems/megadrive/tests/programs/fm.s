| FM chip test program: the busy bit after a data write, timer A and timer B overflow
| flags and their reset through register 0x27, a timer that is loaded but not enabled.

        .include "md.inc"

        .equ    FMA, 0xA04000
        .equ    FMD, 0xA04001

        .text
        header_top "FM TEST", "J"
        no_save_memory
        header_bottom "U"

        .macro  fm reg, value
        move.b  #\reg,FMA
        move.b  #\value,FMD
        .endm

start:  move.w  #0x2700,%sr
| 1: busy right after a write, clear later
        moveq   #1,%d7
        fm      0x2B, 0x00
        move.b  FMA,%d0
        btst    #7,%d0
        beq     fail
        move.w  #100,%d1
1:      dbra    %d1,1b
        move.b  FMA,%d0
        btst    #7,%d0
        bne     fail
| 2: timer A = 1008 overflows after 16 samples
        moveq   #2,%d7
        fm      0x24, 0xFC
        fm      0x25, 0x00
        fm      0x27, 0x05
        move.l  #20000,%d2
2:      subq.l  #1,%d2
        beq     fail
        btst    #0,FMA
        beq.s   2b
| 3: bit 4 of register 0x27 clears the flag
        moveq   #3,%d7
        fm      0x27, 0x15
        btst    #0,FMA
        bne     fail
        fm      0x27, 0x00
| 4: timer B = 255 overflows after 16 samples
        moveq   #4,%d7
        fm      0x26, 0xFF
        fm      0x27, 0x0A
        move.l  #20000,%d2
3:      subq.l  #1,%d2
        beq     fail
        btst    #1,FMA
        beq.s   3b
| 5: counting without the enable bit raises no flag
        moveq   #5,%d7
        fm      0x27, 0x32
        move.w  #5000,%d1
4:      dbra    %d1,4b
        move.b  FMA,%d0
        andi.b  #3,%d0
        bne     fail
        bra     pass

vint:
hint:   rte

        report_routines
passtext: .asciz "fm: busy bit, timers A and B, flag reset"
failtext: .asciz "fm: failed"
        .even
