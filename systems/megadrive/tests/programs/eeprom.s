| Serial EEPROM test program (2 KiB part, 16-byte pages): writes 0x11, 0x22, 0x33 at
| address 0x10 with one page write, then reads them back with a random read, checking
| every acknowledge. SCL is bit 0 of 0x200000, SDA bit 0 of 0x200001.

        .include "md.inc"

        .equ    SCL, 0x200000
        .equ    SDA, 0x200001

        .text
        header_top "EEPROM TEST", "J"
        .ascii  "RA"
        .byte   0xE8, 0x40
        .long   0x200000, 0x200001
        header_bottom "U"

start:  move.w  #0x2700,%sr
| 1: page write, every byte acknowledged
        moveq   #1,%d7
        bsr     i2cstart
        move.b  #0xA0,%d0
        bsr     sendbyte
        bne     fail
        move.b  #0x10,%d0
        bsr     sendbyte
        bne     fail
        move.b  #0x11,%d0
        bsr     sendbyte
        bne     fail
        move.b  #0x22,%d0
        bsr     sendbyte
        bne     fail
        move.b  #0x33,%d0
        bsr     sendbyte
        bne     fail
        bsr     i2cstop
| 2: random read of the three bytes
        moveq   #2,%d7
        bsr     i2cstart
        move.b  #0xA0,%d0
        bsr     sendbyte
        bne     fail
        move.b  #0x10,%d0
        bsr     sendbyte
        bne     fail
        bsr     i2cstart
        move.b  #0xA1,%d0
        bsr     sendbyte
        bne     fail
        moveq   #0,%d4
        bsr     readbyte
        cmpi.b  #0x11,%d0
        bne     fail
        bsr     readbyte
        cmpi.b  #0x22,%d0
        bne     fail
        moveq   #1,%d4
        bsr     readbyte
        cmpi.b  #0x33,%d0
        bne     fail
        bsr     i2cstop
| 3: a device byte of another family is not acknowledged
        moveq   #3,%d7
        bsr     i2cstart
        move.b  #0x50,%d0
        bsr     sendbyte
        beq     fail
        bsr     i2cstop
        bra     pass

i2cstart:
        move.b  #1,SDA
        move.b  #1,SCL
        move.b  #0,SDA
        move.b  #0,SCL
        rts
i2cstop:
        move.b  #0,SDA
        move.b  #1,SCL
        move.b  #1,SDA
        rts
| Sends %d0; Z set when the EEPROM acknowledged.
sendbyte:
        moveq   #7,%d1
1:      moveq   #0,%d2
        btst    %d1,%d0
        beq.s   2f
        moveq   #1,%d2
2:      move.b  %d2,SDA
        move.b  #1,SCL
        move.b  #0,SCL
        dbra    %d1,1b
        move.b  #1,SDA
        move.b  #1,SCL
        move.b  SDA,%d3
        move.b  #0,SCL
        andi.b  #1,%d3
        rts
| Reads a byte into %d0; %d4 = 1 withholds the acknowledge.
readbyte:
        move.b  #1,SDA
        moveq   #0,%d0
        moveq   #7,%d1
1:      move.b  #1,SCL
        move.b  SDA,%d3
        andi.b  #1,%d3
        add.b   %d0,%d0
        or.b    %d3,%d0
        move.b  #0,SCL
        dbra    %d1,1b
        move.b  %d4,SDA
        move.b  #1,SCL
        move.b  #0,SCL
        move.b  #1,SDA
        rts

vint:
hint:   rte

        report_routines
passtext: .asciz "eeprom: page write, random read, acknowledges"
failtext: .asciz "eeprom: failed"
        .even
