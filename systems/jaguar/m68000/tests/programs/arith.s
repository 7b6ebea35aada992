| 68000 integer arithmetic and logic, with the flags.
        .include "common.inc"
start:
        move.l  #0x7FFFFFFF, %d0
        addq.l  #1, %d0
        ccr_is  0x0A, 1            | N V
        move.b  #0xFF, %d0
        add.b   #1, %d0
        ccr_is  0x15, 2            | X Z C
        moveq   #0, %d0
        subq.w  #1, %d0
        ccr_is  0x19, 3            | X N C
        cmpi.w  #0xFFFF, %d0
        check   4
        | a 64-bit add and subtract with ADDX/SUBX
        move.l  #0xFFFFFFFF, %d0
        moveq   #0, %d1
        moveq   #1, %d2
        moveq   #0, %d3
        add.l   %d2, %d0
        addx.l  %d3, %d1
        cmpi.l  #1, %d1
        check   5
        tst.l   %d0
        check   6
        move    #4, %ccr           | Z set for the chain
        moveq   #0, %d0
        moveq   #0, %d1
        subx.l  %d1, %d0
        ccr_is  0x04, 7            | Z kept
        | memory forms
        lea     data, %a0
        move.w  #100, (%a0)
        addi.w  #-30, (%a0)
        cmpi.w  #70, (%a0)
        check   8
        lea     data+8, %a1        | the source long is at data+4
        lea     data+12, %a2       | the destination long at data+8
        move.l  #1, data+4
        move.l  #0x7FFFFFFF, data+8
        move    #0x10, %ccr        | X set
        addx.l  -(%a1), -(%a2)
        ccr_is  0x0A, 31           | N V
        cmpi.l  #0x80000001, data+8
        check   30
        | NEG, NEGX, NOT, CLR
        move.b  #0x80, %d0
        neg.b   %d0
        ccr_is  0x1B, 9            | X N V C
        move    #0x10, %ccr
        move.b  #0x80, %d0
        negx.b  %d0
        move.w  %sr, %d6
        cmpi.b  #0x7F, %d0
        check   10
        btst    #1, %d6            | V clear: the operand was negative, the result is not
        check   11
        move.l  #0x0F0F0F0F, %d0
        not.l   %d0
        cmpi.l  #0xF0F0F0F0, %d0
        check   12
        move.l  #-1, %d0
        clr.w   %d0
        cmpi.l  #0xFFFF0000, %d0
        check   13
        | logic
        move.l  #0xFF00FF00, %d0
        andi.l  #0x0FF00FF0, %d0
        cmpi.l  #0x0F000F00, %d0
        check   14
        ori.b   #0x0F, %d0
        eori.w  #0xFFFF, %d0
        cmpi.l  #0x0F00F0F0, %d0
        check   15
        | compares
        moveq   #5, %d0
        move    #0, %ccr
        cmpi.l  #6, %d0
        ccr_is  0x09, 16           | N C
        move.w  #0x8000, %a0
        cmpa.w  #0x8000, %a0
        check   17
        | CCR and SR immediates
        move    #0x1F, %ccr
        andi    #0, %ccr
        ccr_is  0, 18
        ori     #0x1F, %ccr
        ccr_is  0x1F, 19
        | TAS and CHK
        lea     data, %a0
        clr.b   (%a0)
        tas     (%a0)
        ccr_is  0x14, 20           | Z, with X from the ORI
        cmpi.b  #0x80, (%a0)
        check   21
        moveq   #10, %d0
        chk     #20, %d0
        cmpi.w  #0, EXCCOUNT
        check   22
        moveq   #-1, %d0
        chk     #20, %d0
        cmpi.w  #6, LASTVEC
        check   23
        | TRAPV with V set
        move    #2, %ccr
        trapv
        cmpi.w  #7, LASTVEC
        check   24
        | privilege: user state cannot load SR
        move.l  #0x6000, %a0
        move    %a0, %usp
        andi    #0xDFFF, %sr
        move    #0x2700, %sr
        cmpi.w  #8, LASTVEC
        check   25
        trap    #0                  | returns in the supervisor state
        cmpi.w  #32, LASTVEC
        check   26
        passed

        .even
data:   .space  16
