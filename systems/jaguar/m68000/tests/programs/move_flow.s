| 68000 data movement and program flow.
        .include "common.inc"
start:
        moveq   #-128, %d0
        cmpi.l  #0xFFFFFF80, %d0
        check   1
        move.w  #0x8000, %a3
        cmpa.l  #0xFFFF8000, %a3
        check   2
        lea     buffer, %a0
        move.l  #0x11223344, (%a0)+
        move.w  #0x5566, (%a0)+
        move.b  #0x77, (%a0)
        cmpa.l  #buffer+6, %a0
        check   3
        move.l  buffer, %d1
        cmpi.l  #0x11223344, %d1
        check   4
        move.l  buffer+4, %d1
        cmpi.l  #0x55667700, %d1
        check   5
        | MOVEM both ways, with the stack pointer in the list
        moveq   #1, %d0
        moveq   #2, %d1
        move.l  %sp, %a5
        movem.l %d0-%d1/%sp, -(%sp)
        cmp.l   8(%sp), %a5
        check   6
        movem.l (%sp)+, %d2-%d3
        addq.l  #4, %sp
        cmp.l   %a5, %sp
        check   7
        cmpi.l  #2, %d3
        check   8
        movem.w buffer, %d4/%a4
        cmpi.l  #0x1122, %d4
        check   9
        cmpa.l  #0x3344, %a4
        check   10
        | MOVEP
        move.l  #0xA1B2C3D4, %d0
        lea     buffer+16, %a1
        movep.l %d0, 1(%a1)
        cmpi.b  #0xB2, buffer+19
        check   11
        movep.w 1(%a1), %d2
        cmpi.w  #0xA1B2, %d2
        check   12
        | EXG, SWAP, EXT
        move.l  #0x12345678, %d0
        swap    %d0
        cmpi.l  #0x56781234, %d0
        check   13
        exg     %d0, %a2
        cmpa.l  #0x56781234, %a2
        check   14
        move.w  #0x0080, %d0
        ext.w   %d0
        cmpi.w  #0xFF80, %d0
        check   15
        ext.l   %d0
        cmpi.l  #0xFFFFFF80, %d0
        check   16
        | Branches, DBcc, Scc, subroutines, LINK/UNLK
        moveq   #0, %d0
        moveq   #9, %d1
loop:   addq.l  #2, %d0
        dbf     %d1, loop
        cmpi.l  #20, %d0
        check   17
        cmpi.w  #0xFFFF, %d1
        check   18
        moveq   #5, %d0
        cmpi.l  #3, %d0
        sgt     %d2
        cmpi.b  #0xFF, %d2
        check   19
        slt     %d2
        tst.b   %d2
        check   20
        bsr     sub
        cmpi.l  #0xCAFE, %d6
        check   21
        lea     target, %a0
        jsr     (%a0)
        cmpi.l  #0xBEEF, %d6
        check   22
        move.l  %sp, %a5
        link    %a6, #-8
        move.l  %a6, %d0
        sub.l   %sp, %d0
        cmpi.l  #8, %d0
        check   23
        unlk    %a6
        cmp.l   %a5, %sp
        check   24
        pea     buffer
        move.l  (%sp)+, %d0
        cmpi.l  #buffer, %d0
        check   25
        | TRAP and its stacked pc
        trap    #1
after_trap:
        cmpi.w  #33, LASTVEC
        check   26
        cmpi.l  #after_trap, LASTPC
        check   27
        | a jump table through an index
        moveq   #4, %d0
        jmp     table(%pc, %d0.w)
table:  bra.s   bad
        bra.s   bad
        bra.s   ok
bad:    move.w  #28, RESULT
        stop    #0x2700
ok:     passed

sub:    move.l  #0xCAFE, %d6
        rts
target: move.l  #0xBEEF, %d6
        rts

        .even
buffer: .space  32
