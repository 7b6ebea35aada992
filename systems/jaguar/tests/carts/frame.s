| A small cartridge: RGB16 video, a 16 x 40 red bitmap at column 40 / row 37 through an
| object list that the vertical interrupt rebuilds each field, a result long and a field
| counter in DRAM. Built with --defsym EEPROM=1 it also stores 0xBEEF in EEPROM word 0.

        .equ    RESULT, 0x4100          | 0x600D0000 once set up
        .equ    FIELDS, 0x4104          | word: vertical interrupts taken
        .equ    LIST, 0x5000            | live object list (the processor writes it back)
        .equ    PIXELS, 0x6000
        .equ    VMODE, 0xF00028
        .equ    OLP, 0xF00020
        .equ    INT1, 0xF000E0
        .equ    EESELECT, 0xF15001
        .equ    EEBIT, 0xF14801

        .globl  start
        .text
        .org    0x400
        .byte   0x04, 0, 0, 0           | ROM width and speed
        .long   start                   | entry point
        .org    0x2000
start:
        move.w  #0x2700, %sr
        lea     0x4000, %sp
        move.l  #vbl, 0x100             | vector 64: Tom's interrupt
        lea     PIXELS, %a0             | 40 rows of 16 red pixels
        move.w  #319, %d0
1:      move.l  #0xF800F800, (%a0)+
        dbra    %d0, 1b
        bsr     buildlist
        move.l  #LIST, %d0
        swap    %d0                     | the list pointer is written low word first
        move.l  %d0, OLP
        move.w  #0x06C7, VMODE          | video on, RGB16, four clocks a pixel
        move.w  #0x0101, INT1           | clear, then enable, the video interrupt
.ifdef EEPROM
        tst.b   EESELECT                | EWEN
        move.l  #0x130, %d0
        moveq   #9, %d2
        bsr     sendbits
        tst.b   EESELECT                | WRITE word 0
        move.l  #0x140, %d0
        moveq   #9, %d2
        bsr     sendbits
        move.l  #0xBEEF, %d0
        moveq   #16, %d2
        bsr     sendbits
.endif
        move.l  #0x600D0000, RESULT
        move.w  #0x2100, %sr
idle:   stop    #0x2100
        bra     idle

vbl:    movem.l %d0-%d1/%a0-%a1, -(%sp)
        bsr     buildlist
        addq.w  #1, FIELDS
        move.w  #0x0101, INT1
        movem.l (%sp)+, %d0-%d1/%a0-%a1
        rte

| A bitmap (ypos 100, 40 rows, 16-bit, 4 phrases wide, x 42) linked to a stop object.
buildlist:
        lea     LIST, %a0
        move.l  #0x0060000A, (%a0)+     | data 0x6000, link 0x5010 (high bits)
        move.l  #0x020A0320, (%a0)+     | link low bits, height 40, ypos 100, bitmap
        move.l  #0x00000000, (%a0)+
        move.l  #0x4010C02A, (%a0)+     | iwidth 4, dwidth 4, pitch 1, depth 4, x 42
        move.l  #0, (%a0)+              | stop
        move.l  #4, (%a0)+
        rts

| Sends the low %d2 bits of %d0, most significant first, to the EEPROM.
sendbits:
        subq.w  #1, %d2
2:      move.l  %d0, %d3
        lsr.l   %d2, %d3
        andi.b  #1, %d3
        move.b  %d3, EEBIT
        dbra    %d2, 2b
        rts
