| The 68020's own forms of program control and data movement: BRA.L and BSR.L, RTD,
| LINK.L, EXTB.L, MOVES, MOVE from CCR, TST on An, PC-relative and immediate operands.
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        moveq   #0,%d6
        bra.l   far
        fail    1
back:   expect  %d6,1,2
        bsr.l   sub
        expect  %d6,2,3
        | RTD: return and drop 8 bytes of arguments
        move.l  %sp,%a4
        pea     0x1111
        pea     0x2222
        bsr.w   rtdsub
        same    %sp,%a4,4
        | LINK.L with a displacement below -32768
        move.l  %sp,%a4
        link.l  %a6,#-100000
        move.l  %a4,%d0
        sub.l   #100004,%d0
        same    %sp,%d0,5
        unlk    %a6
        same    %sp,%a4,6
        | EXTB.L
        move.l  #0x12345680,%d0
        extb.l  %d0
        expect  %d0,0xFFFFFF80,7
        | MOVES in supervisor mode is an ordinary access
        lea     SCRATCH,%a0
        move.l  #0xCAFEF00D,%d1
        moves.l %d1,(%a0)
        moves.w (%a0),%a2
        expect  %a2,0xFFFFCAFE,8
        moves.b (%a0),%d2
        expectw %d2,0x00CA,9
        | MOVE from CCR writes the flags as a word
        move.w  #0x1F,%ccr
        move.w  %ccr,(%a0)
        move.w  (%a0),%d3
        expectw %d3,0x001F,10
        | TST.L An, TST.W (d16,PC), TST.B #
        move.l  #0x80000000,%a1
        tst.l   %a1
        expectccr 0x0C,0x08,11
        tst.w   zero(%pc)
        expectccr 0x0C,0x04,12
        .word   0x4A3C,0x0080           | tst.b #0x80
        expectccr 0x0C,0x08,13
        bra     finish

sub:    moveq   #2,%d6
        rts
rtdsub: rtd     #8

        .even
zero:   .word   0
        .org    0x20000
far:    moveq   #1,%d6
        bra.l   back
