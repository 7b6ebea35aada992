| A 68000-heavy program for the benchmark: sieves the primes below 8,192 over and over
| with the display on and the vertical interrupt counting frames. After the first
| sieve the result word holds 0x600D when it found 1,028 primes.

        .include "md.inc"

        .equ    frames, 0xFF0100
        .equ    sieve, 0xFF1000

        .text
        header_top "CPU LOAD", "J"
        no_save_memory
        header_bottom "U"

start:  move.w  #0x2700,%sr
        move.w  #0x8004,VCTRL
        move.w  #0x8164,VCTRL
        move.w  #0x8C81,VCTRL
        move.w  #0x2000,%sr
again:  lea     sieve,%a0
        move.w  #8191,%d0
1:      move.b  #1,(%a0,%d0.w)
        dbra    %d0,1b
        clr.b   (%a0)
        clr.b   1(%a0)
        moveq   #2,%d1
2:      move.w  %d1,%d2
        mulu    %d1,%d2
        cmpi.l  #8192,%d2
        bhs.s   4f
        tst.b   (%a0,%d1.w)
        beq.s   3f
5:      clr.b   (%a0,%d2.w)
        add.w   %d1,%d2
        cmpi.w  #8192,%d2
        blo.s   5b
3:      addq.w  #1,%d1
        bra.s   2b
4:      moveq   #0,%d3
        move.w  #8191,%d0
6:      tst.b   (%a0,%d0.w)
        beq.s   7f
        addq.w  #1,%d3
7:      dbra    %d0,6b
        moveq   #1,%d7
        cmpi.w  #1028,%d3
        bne     fail
        move.w  #0x600D,RESULT
        lea     passtext,%a0
        lea     TEXT,%a1
8:      move.b  (%a0)+,(%a1)+
        bne.s   8b
        bra     again

vint:   addq.w  #1,frames
hint:   rte

        report_routines
passtext: .asciz "cpu: 1028 primes below 8192, sieved every pass"
failtext: .asciz "cpu: failed"
        .even
