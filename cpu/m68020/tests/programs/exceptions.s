| Exception frames through TRAP, TRAPcc, CHK, privilege, line A and F, and RTE with the
| master/interrupt throwaway frame (the test raises the level written to IRQREQ).
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        move.l  #h32,32*4
        move.l  #h7,7*4
        move.l  #h6,6*4
        move.l  #h8,8*4
        move.l  #h10,10*4
        move.l  #h11,11*4
        move.l  #h27,27*4
        moveq   #0,%d6                  | which handler ran last
        trap    #0
        expect  %d6,32,1
        trapf.l #0x12345678             | no trap, two words consumed
        expect  %d6,32,2
        move.w  #0x04,%ccr
tcc:    trapeq.w #7
        expect  %d6,7,3
        expect  %a5,tcc,4               | the instruction address in the frame
        move.l  #-1,%d0
chkat:  chk.l   #5,%d0
        expect  %d6,6,5
        expect  %a5,chkat,6
        .word   0xA123
        expect  %d6,10,7
        .word   0xF200,0x0000
        expect  %d6,11,8
        | user mode: privilege violation stacks the instruction's address
        lea     0x7800,%a0
        move.l  %a0,%usp
        move.w  #0x0000,%sr
priv:   stop    #0x2000
        expect  %d6,8,9
        expect  %a5,priv,10
        | back in supervisor mode (h8 returned with S set); master stack on
        move.l  #0x7400,%d0
        movec   %d0,%msp
        move.w  #0x3000,%sr             | S and M: the master stack, mask 0
        same    %sp,%d0,11
        move.b  #3,IRQREQ
        nop
        nop
        expect  %d6,27,12
        expect  %sp,0x7400,13           | both frames gone, on the master stack again
        movec   %isp,%d1
        expect  %d1,STACK,14
        move.w  #0x2700,%sr
        bra     finish

h32:    moveq   #32,%d6
        rte
h7:     moveq   #7,%d6
        move.l  8(%sp),%a5
        rte
h6:     moveq   #6,%d6
        move.l  8(%sp),%a5
        rte
h10:    moveq   #10,%d6
        addq.l  #2,2(%sp)
        rte
h11:    moveq   #11,%d6
        addq.l  #4,2(%sp)
        rte
h8:     moveq   #8,%d6
        move.l  2(%sp),%a5
        addq.l  #4,2(%sp)               | past the STOP
        or.w    #0x2000,(%sp)           | return in supervisor mode
        move.l  %usp,%a0                | (the user stack is left as it was)
        rte
h27:    clr.b   IRQREQ
        moveq   #27,%d6
        movec   %msp,%d2
        expect  %d2,0x7400-8,15          | the format 0 frame on the master stack
        move.w  6(%sp),%d3
        expectw %d3,0x106C,16           | the throwaway frame here
        move.w  (%sp),%d3
        expectw %d3,0x3300,17
        rte
