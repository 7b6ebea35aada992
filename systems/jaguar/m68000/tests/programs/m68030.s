| 68030 memory-management instructions: PMOVE to and from TC and MMUSR, PFLUSH.
        .include "common.inc"
start:
        lea     tc, %a0
        pmove   (%a0), %tc
        pmove   %tc, out
        move.l  out, %d0
        cmpi.l  #0x80080000, %d0
        check   1
        pmove   %psr, out
        tst.w   out
        check   2
        pflusha
        moveq   #-1, %d0
        movec   %d0, %cacr
        movec   %cacr, %d1
        cmpi.l  #0x3313, %d1
        check   4
        lea     out, %a1
        pmove   %tt0, (%a1)       | TT0 is not kept: the F-line exception
        cmpi.w  #11, LASTVEC
        check   3
        passed

        .even
tc:     .long   0x80080000
out:    .long   0xFFFFFFFF
