| 68000 multiply, divide and decimal arithmetic.
        .include "common.inc"
start:
        move.w  #300, %d0
        mulu    #200, %d0
        cmpi.l  #60000, %d0
        check   1
        move.w  #-3, %d0
        muls    #1000, %d0
        ccr_is  0x08, 3
        cmpi.l  #-3000, %d0
        check   2
        move.l  #100003, %d0
        divu    #10, %d0
        cmpi.l  #0x00032710, %d0    | remainder 3, quotient 10000
        check   4
        move.l  #-7, %d0
        divs    #2, %d0
        cmpi.l  #0xFFFFFFFD, %d0
        check   5
        | overflow: V set, C clear, the register unchanged
        move.l  #0x00010000, %d0
        move    #1, %ccr
        divu    #1, %d0
        move.w  %sr, %d7
        andi.w  #3, %d7
        cmpi.w  #2, %d7
        check   6
        cmpi.l  #0x00010000, %d0
        check   7
        move.l  #0x80000000, %d0
        divs    #-1, %d0
        bvs.s   1f
        move.w  #8, RESULT
        stop    #0x2700
1:      | divide by zero: vector 5 with the pc after the instruction
        moveq   #0, %d1
        divu    %d1, %d0
after_div:
        cmpi.w  #5, LASTVEC
        check   9
        cmpi.l  #after_div, LASTPC
        check   10
        | BCD
        move    #0, %ccr
        move.b  #0x99, %d0
        move.b  #0x01, %d1
        abcd    %d1, %d0
        move.w  %sr, %d6
        cmpi.b  #0x00, %d0
        check   11
        btst    #0, %d6            | the decimal carry
        bne.s   2f
        move.w  #12, RESULT
        stop    #0x2700
2:      move    #0x04, %ccr
        move.b  #0x00, %d0
        move.b  #0x01, %d1
        sbcd    %d1, %d0
        cmpi.b  #0x99, %d0
        check   13
        move    #0, %ccr
        move.b  #0x07, %d0
        nbcd    %d0
        cmpi.b  #0x93, %d0
        check   14
        | a four-digit decimal add through memory
        lea     bcdA+2, %a0
        lea     bcdB+2, %a1
        move    #4, %ccr
        abcd    -(%a0), -(%a1)
        abcd    -(%a0), -(%a1)
        cmpi.w  #0x5000, bcdB
        check   15
        passed

        .even
bcdA:   .word   0x1234
bcdB:   .word   0x3766
