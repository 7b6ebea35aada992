| MULU/MULS.L and DIVU/DIVS.L/DIVUL/DIVSL in 32- and 64-bit forms, overflow, Dr = Dq,
| and the word forms' edges.
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        move.l  #0x10000,%d0
        move.l  #0x10000,%d1
        mulu.l  %d1,%d0                 | 32-bit product overflows
        expectccr 0x0F,0x06,1           | Z and V
        expect  %d0,0,2
        move.l  #0x10000,%d0
        mulu.l  %d1,%d2:%d0             | 64-bit: d2:d0 = 1:0
        expectccr 0x0F,0x00,3
        expect  %d0,0,4
        expect  %d2,1,5
        moveq   #-1,%d0
        move.l  #0x7FFFFFFF,%d1
        muls.l  %d1,%d3:%d0             | -0x7FFFFFFF
        expectccr 0x0F,0x08,6
        expect  %d3,0xFFFFFFFF,7
        expect  %d0,0x80000001,8
        move.l  #3,%d0
        move.l  #-5,%d1
        muls.l  %d1,%d0:%d0             | Dh = Dl: the high half stays
        expect  %d0,0xFFFFFFFF,9
        | DIVU.L 64-bit
        moveq   #2,%d2
        moveq   #0,%d0
        moveq   #2,%d1
        divu.l  %d1,%d2:%d0             | overflow
        expectccr 0x03,0x02,10
        expect  %d2,2,11
        moveq   #1,%d2
        move.l  #0xFFFFFFFE,%d0
        divu.l  %d1,%d2:%d0             | 0x1FFFFFFFE / 2
        expectccr 0x0F,0x08,12
        expect  %d0,0xFFFFFFFF,13
        expect  %d2,0,14
        | DIVS.L 64-bit 0x8000000000000000 / -1: overflow only
        move.l  #0x80000000,%d2
        moveq   #0,%d0
        moveq   #-1,%d1
        divs.l  %d1,%d2:%d0
        expectccr 0x03,0x02,15
        expect  %d0,0,16
        | DIVSL.L: 32-bit dividend with remainder
        moveq   #-7,%d0
        moveq   #2,%d1
        divsl.l %d1,%d2:%d0
        expect  %d0,-3,17
        expect  %d2,-1,18
        | Dr = Dq: only the quotient
        moveq   #100,%d0
        moveq   #7,%d1
        divul.l %d1,%d0:%d0
        expect  %d0,14,19
        | 32-bit unsigned quotient and remainder
        move.l  #1000001,%d0
        move.l  #1000,%d1
        divul.l %d1,%d3:%d0
        expect  %d0,1000,20
        expect  %d3,1,21
        | word forms
        move.l  #0x00010000,%d0
        divu.w  #1,%d0
        expectccr 0x02,0x02,22
        expect  %d0,0x00010000,23
        moveq   #-7,%d0
        divs.w  #2,%d0
        expect  %d0,0xFFFFFFFD,24       | remainder -1, quotient -3
        move.l  #0x80000000,%d0
        divs.w  #-1,%d0
        expectccr 0x02,0x02,25
        moveq   #1,%d0
        muls.w  #-1,%d0
        expect  %d0,0xFFFFFFFF,26
        move.w  #0xFFFF,%d0
        mulu.w  #0xFFFF,%d0
        expect  %d0,0xFFFE0001,27
        | divide by zero: vector 5, a format 2 frame, N Z V C clear, the register kept
        move.l  #div0,5*4
        move.l  #0x1234,%d0
        moveq   #0,%d1
        move.w  #0x1F,%ccr
divat:  divu.l  %d1,%d0
        fail    28
div0:   move.w  (%sp),%d3               | stacked SR
        and.w   #0x0F,%d3
        expectw %d3,0,29
        move.w  6(%sp),%d3
        expectw %d3,0x2014,30
        move.l  8(%sp),%d3
        expect  %d3,divat,31
        expect  %d0,0x1234,32
        add.l   #12,%sp
        bra     finish
