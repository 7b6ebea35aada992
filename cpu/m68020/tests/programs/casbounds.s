| CAS and CAS2, CMP2/CHK2 (signed and unsigned rule, address registers), PACK/UNPK,
| MOVEC round trips and an unknown control register.
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        lea     SCRATCH,%a0
        move.l  #0x11112222,(%a0)
        move.l  #0xAAAA2222,%d1
        move.l  #0x00005555,%d2
        cas.w   %d1,%d2,(%a0)           | compares 0x1111 with 0x2222: unequal
        expectccr 0x04,0x00,1
        expect  %d1,0xAAAA1111,2
        cas.w   %d1,%d2,(%a0)           | now equal: writes 0x5555
        expectccr 0x04,0x04,3
        move.l  (%a0),%d3
        expect  %d3,0x55552222,4
        | CAS2.L: first pair equal, second not
        lea     SCRATCH+8,%a1
        move.l  #100,(%a0)
        move.l  #200,(%a1)
        moveq   #100,%d0
        move.l  #201,%d1
        moveq   #1,%d2
        moveq   #2,%d3
        cas2.l  %d0:%d1,%d2:%d3,(%a0):(%a1)
        expectccr 0x0D,0x09,5           | flags of 200 - 201: N and C
        expect  %d0,100,6
        expect  %d1,200,7
        move.l  (%a0),%d4
        expect  %d4,100,8
        cas2.l  %d0:%d1,%d2:%d3,(%a0):(%a1)
        expectccr 0x04,0x04,9
        move.l  (%a0),%d4
        expect  %d4,1,10
        move.l  (%a1),%d4
        expect  %d4,2,11
        | CMP2
        lea     bounds,%a2
        moveq   #0x20,%d0
        cmp2.b  (%a2),%d0               | 0x10..0x20
        expectccr 0x05,0x04,12
        moveq   #0x21,%d0
        cmp2.b  (%a2),%d0
        expectccr 0x05,0x01,13
        move.l  #0xFF,%d0
        cmp2.b  2(%a2),%d0              | -16..16 signed: -1 in
        expectccr 0x01,0x00,14
        move.l  #0x80,%d0
        cmp2.b  4(%a2),%d0              | 0x10..0xF0 unsigned: 0x80 in
        expectccr 0x01,0x00,15
        moveq   #5,%d0
        cmp2.b  4(%a2),%d0
        expectccr 0x01,0x01,16
        move.l  #0x80000000,%d0
        cmp2.l  lbounds,%d0             | 0x1000..0x90000000 unsigned
        expectccr 0x01,0x00,17
        move.l  #0xFFFFFFF8,%a1
        cmp2.w  wbounds,%a1             | -16..16 against all of A1
        expectccr 0x01,0x00,18
        | CHK2 out of bounds: vector 6, format 2
        move.l  #chk6,6*4
        moveq   #0x30,%d0
chkat:  chk2.b  (%a2),%d0
        fail    19
chk6:   move.w  6(%sp),%d3
        expectw %d3,0x2018,20
        move.l  8(%sp),%d3
        expect  %d3,chkat,21
        add.l   #12,%sp
        | PACK and UNPK
        move.l  #0x0304,%d0
        moveq   #-1,%d1
        pack    %d0,%d1,#0
        expect  %d1,0xFFFFFF34,22
        moveq   #0x34,%d0
        moveq   #0,%d1
        unpk    %d0,%d1,#0x3030
        expect  %d1,0x3334,23
        lea     SCRATCH+0x20,%a3
        lea     SCRATCH+0x40,%a4
        move.w  #0x0708,-2(%a3)
        pack    -(%a3),-(%a4),#0
        moveq   #0,%d3
        move.b  (%a4),%d3
        expectw %d3,0x78,24
        lea     SCRATCH+0x40,%a4
        lea     SCRATCH+0x20,%a3
        move.b  #0x59,-1(%a3)
        unpk    -(%a3),-(%a4),#0x3030
        move.w  (%a4),%d3
        expectw %d3,0x3539,25
        | MOVEC round trips
        move.l  #0x12345678,%d0
        movec   %d0,%vbr
        movec   %vbr,%d1
        expect  %d1,0x12345678,26
        moveq   #0,%d0
        movec   %d0,%vbr
        moveq   #-1,%d0
        movec   %d0,%sfc
        movec   %sfc,%d1
        expect  %d1,7,27
        movec   %d0,%cacr
        movec   %cacr,%d1
        expect  %d1,3,28
        moveq   #0,%d0
        movec   %d0,%cacr
        move.l  #0x7000,%d0
        movec   %d0,%msp
        movec   %msp,%a5
        expect  %a5,0x7000,29
        movec   %isp,%a5
        same    %a5,%sp,30
        | unknown code 0x805: vector 4 with the MOVEC's address
        move.l  #ill4,4*4
movecat: .word  0x4E7A,0x0805
        fail    31
ill4:   move.l  2(%sp),%d3
        expect  %d3,movecat,32
        addq.l  #8,%sp
        bra     finish

        .even
bounds: .byte   0x10,0x20,0xF0,0x10,0x10,0xF0
        .even
lbounds: .long  0x00001000,0x90000000
wbounds: .word  0xFFF0,0x0010
