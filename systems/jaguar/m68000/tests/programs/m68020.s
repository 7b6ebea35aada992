| 68020 additions: scaled and full-format index words, bit fields, long multiply and
| divide, EXTB, LINK.L, RTD and MOVEC.
        .include "common.inc"
start:
        lea     table, %a0
        moveq   #3, %d1
        move.w  (%a0, %d1.w*2), %d0
        cmpi.w  #0x3333, %d0
        check   1
        moveq   #1, %d1
        move.l  (4, %a0, %d1.l*4), %d0
        cmpi.l  #0x0F0F0F0F, %d0
        check   2
        | memory indirect: pointer at ptr, post-indexed with an outer displacement
        lea     ptr, %a1
        moveq   #1, %d1
        move.w  ([0, %a1], %d1.l*2, 2), %d0
        cmpi.w  #0x2222, %d0
        check   3
        move.w  ([ptr], %d1.w*2), %d0
        cmpi.w  #0x1111, %d0
        check   4
        move.w  (table+6).l, %d2
        move.w  ([ptr, %za0], 6), %d0
        cmp.w   %d2, %d0
        check   5
        | bit fields
        move.l  #0x12345678, %d0
        bfextu  %d0{#4:#8}, %d1
        cmpi.l  #0x23, %d1
        check   6
        bfexts  %d0{#28:#8}, %d1   | wraps: 0x81
        cmpi.l  #0xFFFFFF81, %d1
        check   7
        bfffo   %d0{#0:#32}, %d1
        cmpi.l  #3, %d1
        check   8
        moveq   #0, %d2
        bfins   %d0, %d2{#24:#8}
        cmpi.l  #0x78, %d2
        check   9
        lea     field, %a0
        bfset   (%a0){#12:#8}
        cmpi.l  #0x000FF000, (%a0)
        check   10
        bfextu  (%a0){#12:#8}, %d1
        cmpi.l  #0xFF, %d1
        check   11
        moveq   #-20, %d3
        bfclr   4(%a0){%d3:#8}     | a negative offset reaches back into the first long
        tst.l   (%a0)
        check   12
        | long multiply and divide
        move.l  #0x10000, %d0
        mulu.l  #0x10000, %d1:%d0
        cmpi.l  #1, %d1
        check   13
        tst.l   %d0
        check   14
        move.l  #-1000000, %d0
        muls.l  #3000, %d0
        bvs.s   1f
        move.w  #15, RESULT
        stop    #0x2700
1:      move.l  #1, %d1
        move.l  #0, %d0
        divu.l  #3, %d1:%d0        | 2^32 / 3
        cmpi.l  #0x55555555, %d0
        check   16
        cmpi.l  #1, %d1
        check   17
        move.l  #-7, %d0
        divsl.l #2, %d2:%d0
        cmpi.l  #-3, %d0
        check   18
        cmpi.l  #-1, %d2
        check   19
        | EXTB, LINK.L, RTD
        move.l  #0x000000F0, %d0
        extb.l  %d0
        cmpi.l  #0xFFFFFFF0, %d0
        check   20
        move.l  %sp, %a5
        link.l  %a6, #-0x10000
        move.l  %a6, %d0
        sub.l   %sp, %d0
        cmpi.l  #0x10000, %d0
        check   21
        unlk    %a6
        move.l  #0, -(%sp)
        bsr.l   callee
        cmp.l   %a5, %sp
        check   22
        | MOVEC
        lea     0x20000, %a0
        movec   %a0, %vbr
        movec   %vbr, %d0
        cmpi.l  #0x20000, %d0
        check   23
        moveq   #0, %d0
        movec   %d0, %vbr
        moveq   #-1, %d0
        movec   %d0, %cacr
        movec   %cacr, %d1
        cmpi.l  #3, %d1
        check   24
        movec   %usp, %d2
        move.l  #0x6000, %d0
        movec   %d0, %usp
        move    %usp, %a0
        cmpa.l  #0x6000, %a0
        check   25
        passed

callee: rtd     #4

        .even
table:  .word   0x0000, 0x1111, 0x2222, 0x3333
        .long   0x0F0F0F0F, 0x0F0F0F0F
ptr:    .long   table
field:  .long   0, 0
