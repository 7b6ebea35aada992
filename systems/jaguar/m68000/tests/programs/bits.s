| 68000 shifts, rotates and bit operations.
        .include "common.inc"
start:
        move.w  #0x4000, %d0
        asl.w   #2, %d0
        ccr_is  0x17, 1            | X Z V C
        move.b  #0x81, %d0
        asr.b   #1, %d0
        ccr_is  0x19, 3            | X N C
        cmpi.b  #0xC0, %d0
        check   2
        moveq   #9, %d1
        move.b  #0xFF, %d0
        lsl.b   %d1, %d0
        ccr_is  0x04, 4            | Z only: nine steps shift out a zero last
        move.l  #0x80000001, %d0
        rol.l   #1, %d0
        cmpi.l  #0x00000003, %d0
        check   5
        ror.l   #2, %d0
        cmpi.l  #0xC0000000, %d0
        check   6
        move    #0x10, %ccr
        moveq   #0, %d0
        roxr.l  #1, %d0
        cmpi.l  #0x80000000, %d0
        check   7
        moveq   #33, %d1
        move.l  #0x12345678, %d0
        move    #0x10, %ccr
        roxr.l  %d1, %d0
        cmpi.l  #0x12345678, %d0
        check   8
        moveq   #0, %d1
        move    #0x1F, %ccr
        lsr.w   %d1, %d0
        ccr_is  0x10, 9            | count 0: X kept, C and V clear
        | memory shifts
        lea     data, %a0
        move.w  #0x8001, (%a0)
        lsr     (%a0)
        cmpi.w  #0x4000, (%a0)
        check   10
        asl     (%a0)
        ccr_is  0x0A, 11           | N V
        | bit operations
        moveq   #0, %d0
        bset    #31, %d0
        cmpi.l  #0x80000000, %d0
        check   12
        btst    #31, %d0
        bne.s   1f
        move.w  #13, RESULT
        stop    #0x2700
1:      bchg    #31, %d0
        tst.l   %d0
        check   14
        move.b  #0x02, (%a0)
        moveq   #9, %d1
        btst    %d1, (%a0)         | modulo 8: bit 1
        bne.s   2f
        move.w  #15, RESULT
        stop    #0x2700
2:      bclr    #1, (%a0)
        tst.b   (%a0)
        check   16
        passed

        .even
data:   .space  8
