| Bus test program: Z80 bus request and reset, a Z80 program that reaches work RAM
| through its bank window (bank register written nine times), the version register,
| and the six-button pad protocol. The test sets pad 1 to Up + A + X + Mode.

        .include "md.inc"

        .equ    Z80BUS, 0xA11100
        .equ    Z80RESET, 0xA11200
        .equ    PAD1, 0xA10003
        .equ    CTRL1, 0xA10009

        .text
        header_top "BUS TEST", "J6"
        no_save_memory
        header_bottom "U"

start:  move.w  #0x2700,%sr
| 1: version register of an NTSC overseas console without a Mega-CD
        moveq   #1,%d7
        cmpi.b  #0xA0,0xA10001
        bne     fail
| 2: a Z80 held in reset reads as not granted
        moveq   #2,%d7
        move.w  #0x0100,Z80BUS
        btst    #0,Z80BUS
        beq     fail
| 3: released from reset the bus is granted; load the Z80 program and let it run
        moveq   #3,%d7
        move.b  #0x5A,0xFF8100
        move.w  #0x0100,Z80RESET
        move.l  #1000,%d2
1:      subq.l  #1,%d2
        beq     fail
        btst    #0,Z80BUS
        bne.s   1b
        lea     zprog,%a0
        lea     0xA00000,%a1
        moveq   #zend-zprog-1,%d1
2:      move.b  (%a0)+,(%a1)+
        dbra    %d1,2b
        move.w  #0x0000,Z80RESET
        move.w  #0x0000,Z80BUS
        move.w  #0x0100,Z80RESET
        move.w  #3000,%d1
3:      dbra    %d1,3b
        move.w  #0x0100,Z80BUS
4:      btst    #0,Z80BUS
        bne.s   4b
| 4: the Z80 wrote its RAM and copied a byte of work RAM through the window
        moveq   #4,%d7
        cmpi.b  #0x42,0xA01F00
        bne     fail
        cmpi.b  #0x5A,0xA01F01
        bne     fail
        move.w  #0x0000,Z80BUS
| 5: six-button pad sequence
        moveq   #5,%d7
        move.b  #0x40,CTRL1
        move.b  #0x40,PAD1
        move.w  #3000,%d1
5:      dbra    %d1,5b
        lea     padexpect,%a0
        moveq   #7,%d1
        moveq   #0x40,%d0
6:      eori.b  #0x40,%d0
        move.b  %d0,PAD1
        move.b  PAD1,%d3
        cmp.b   (%a0)+,%d3
        bne     fail
        dbra    %d1,6b
| 6: after 1.5 ms without a TH change the pad counts from the start again
        moveq   #6,%d7
        move.w  #3000,%d1
7:      dbra    %d1,7b
        move.b  #0x00,PAD1
        cmpi.b  #0x22,PAD1
        bne     fail
        bra     pass

vint:
hint:   rte

        report_routines
passtext: .asciz "bus: z80 bus, reset, bank window, version, six-button pad"
failtext: .asciz "bus: failed"
padexpect:
        .byte   0x22, 0x7E, 0x22, 0x7E, 0x20, 0x73, 0x2F, 0x73
| ld a,0x42; ld (0x1F00),a; ld a,1; ld b,9; loop: ld (0x6000),a; djnz loop;
| ld a,(0x8100); ld (0x1F01),a; jr $
zprog:  .byte   0x3E, 0x42, 0x32, 0x00, 0x1F, 0x3E, 0x01, 0x06, 0x09, 0x32, 0x00, 0x60, 0x10, 0xFB
        .byte   0x3A, 0x00, 0x81, 0x32, 0x01, 0x1F, 0x18, 0xFE
zend:
        .even
