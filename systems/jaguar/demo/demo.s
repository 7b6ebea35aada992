| Vantile's Jaguar demo: a CRY background bitmap, a 16-bit sprite the pad moves, a tile
| scaled to twice its size, a Gouraud-shaded rectangle the GPU has the blitter draw into
| the background each field, the DSP playing a tune through I2S, and the best score
| (fields spent moving) kept in the cartridge's EEPROM. The 68000 rebuilds the object
| list and starts the GPU's blit at each vertical interrupt.

        .equ    RESULT, 0x4100          | 0x600D0000 once running
        .equ    FIELDS, 0x4104          | word: vertical interrupts taken
        .equ    SX, 0x4108              | word: sprite column
        .equ    SY, 0x410A              | word: sprite row
        .equ    SCORE, 0x410C           | word: fields spent moving
        .equ    BEST, 0x410E            | word: the EEPROM's best score
        .equ    BLITS, 0x4110           | long: rectangles the GPU has blitted
        .equ    LIST, 0x5000
        .equ    SPRITE, 0x0F0000        | 16 x 16 pixels
        .equ    TILE, 0x0F1000          | 16 x 16 pixels, shown twice the size
        .equ    BACK, 0x100000          | 320 x 240 pixels
        .equ    VMODE, 0xF00028
        .equ    OLP, 0xF00020
        .equ    INT1, 0xF000E0
        .equ    JOY, 0xF14000
        .equ    EESELECT, 0xF15001
        .equ    EEBIT, 0xF14801
        .equ    GPURAM, 0xF03000
        .equ    GPUPC, 0xF02110
        .equ    GPUCTRL, 0xF02114
        .equ    DSPRAM, 0xF1B000
        .equ    DSPPC, 0xF1A110
        .equ    DSPCTRL, 0xF1A114

        .globl  start
        .text
        .org    0x400
        .byte   0x04, 0, 0, 0
        .long   start
        .org    0x2000
start:
        move.w  #0x2700, %sr
        lea     0x4000, %sp
        move.l  #vbl, 0x100
        move.w  #152, SX
        move.w  #100, SY
        clr.w   SCORE
        clr.w   FIELDS
        clr.l   BLITS

        | The background: colour across, hue down, one intensity.
        lea     BACK, %a0
        moveq   #0, %d1                 | y
1:      move.w  %d1, %d3
        lsr.w   #4, %d3
        lsl.w   #8, %d3
        ori.w   #0x00B0, %d3
        moveq   #0, %d2                 | x
2:      move.w  %d2, %d4
        lsr.w   #5, %d4
        ror.w   #4, %d4                 | into the top nibble
        andi.w  #0xF000, %d4
        or.w    %d3, %d4
        move.w  %d4, (%a0)+
        addq.w  #1, %d2
        cmpi.w  #320, %d2
        bne     2b
        addq.w  #1, %d1
        cmpi.w  #240, %d1
        bne     1b

        lea     SPRITE, %a0
        move.w  #127, %d0
3:      move.l  #0xF0FFF0FF, (%a0)+
        dbra    %d0, 3b
        lea     TILE, %a0               | rows of two colours
        moveq   #15, %d1
17:     move.l  #0x48FF48FF, %d2
        btst    #0, %d1
        beq     18f
        move.l  #0x0F600F60, %d2
18:     moveq   #7, %d0
19:     move.l  %d2, (%a0)+
        dbra    %d0, 19b
        dbra    %d1, 17b

        | The tune: the DSP's program into its RAM, then started.
        lea     tune, %a0
        lea     DSPRAM, %a1
        move.w  #(tuneEnd - tune) / 2 - 1, %d0
4:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 4b
        move.l  #DSPRAM, DSPPC
        move.l  #1, DSPCTRL

        | The rectangle's program into GPU RAM; vbl starts it each field.
        lea     rect, %a0
        lea     GPURAM, %a1
        move.w  #(rectEnd - rect) / 2 - 1, %d0
20:     move.w  (%a0)+, (%a1)+
        dbra    %d0, 20b

        bsr     readbest
        move.w  %d0, BEST

        bsr     buildlist
        move.l  #LIST, %d0
        swap    %d0
        move.l  %d0, OLP
        move.w  #0x06C1, VMODE          | video on, CRY, four clocks a pixel
        move.w  #0x0101, INT1
        move.l  #0x600D0000, RESULT
        move.w  #0x2100, %sr
idle:   stop    #0x2100
        bra     idle

vbl:    movem.l %d0-%d3/%a0-%a1, -(%sp)
        addq.w  #1, FIELDS
        move.w  #0xFFFE, JOY            | column 0: the directions
        move.w  JOY, %d0
        not.w   %d0                     | held bits set: 8 up, 9 down, 10 left, 11 right
        move.w  SX, %d1
        move.w  SY, %d2
        btst    #8, %d0
        beq     5f
        subq.w  #2, %d2
5:      btst    #9, %d0
        beq     6f
        addq.w  #2, %d2
6:      btst    #10, %d0
        beq     7f
        subq.w  #2, %d1
7:      btst    #11, %d0
        beq     8f
        addq.w  #2, %d1
8:      tst.w   %d1                     | stay on the screen
        bpl     9f
        moveq   #0, %d1
9:      cmpi.w  #304, %d1
        ble     10f
        move.w  #304, %d1
10:     tst.w   %d2
        bpl     11f
        moveq   #0, %d2
11:     cmpi.w  #214, %d2
        ble     12f
        move.w  #214, %d2
12:     move.w  %d1, SX
        move.w  %d2, SY
        andi.w  #0x0F00, %d0
        beq     13f
        addq.w  #1, SCORE
        move.w  SCORE, %d0
        cmp.w   BEST, %d0
        bls     13f
        move.w  %d0, BEST
        bsr     writebest
13:     bsr     buildlist
        move.l  #GPURAM, GPUPC          | the GPU blits the rectangle, then stops
        move.l  #1, GPUCTRL
        move.w  #0x0101, INT1
        movem.l (%sp)+, %d0-%d3/%a0-%a1
        rte

| The background (ypos 46, 240 rows, 80 phrases wide, x 2), the sprite at SX, SY, the
| tile scaled to twice its size (ypos 300, x 202), a stop.
buildlist:
        lea     LIST, %a0
        move.l  #0x1000000A, (%a0)+
        move.l  #0x023C0170, (%a0)+
        move.l  #0x00000005, (%a0)+
        move.l  #0x0140C002, (%a0)+
        move.l  #0x0F00000A, (%a0)+
        move.w  SY, %d0
        add.w   %d0, %d0
        addi.w  #46, %d0
        lsl.l   #3, %d0
        andi.l  #0x3FF8, %d0
        ori.l   #0x04040000, %d0        | link low bits, height 16, bitmap
        move.l  %d0, (%a0)+
        move.l  #0, (%a0)+
        moveq   #0, %d0
        move.w  SX, %d0
        addq.w  #2, %d0
        ori.l   #0x4010C000, %d0        | iwidth 4, dwidth 4, pitch 1, depth 4
        move.l  %d0, (%a0)+
        move.l  #0x0F10000A, (%a0)+     | data 0x0F1000, link 0x5040
        move.l  #0x08040961, (%a0)+     | height 16, ypos 300, scaled bitmap
        move.l  #0, (%a0)+
        move.l  #0x4010C0CA, (%a0)+     | iwidth 4, dwidth 4, pitch 1, depth 4, x 202
        move.l  #0, (%a0)+
        move.l  #0x00204040, (%a0)+     | remainder 1.0, vscale and hscale 2.0
        move.l  #0, (%a0)+              | to 0x5040
        move.l  #0, (%a0)+
        move.l  #0, (%a0)+              | stop
        move.l  #4, (%a0)+
        rts

| EEPROM word 0 into %d0 (READ, then sixteen bits out).
readbest:
        tst.b   EESELECT
        move.l  #0x180, %d0
        moveq   #9, %d2
        bsr     sendbits
        moveq   #0, %d0
        moveq   #15, %d2
14:     tst.b   EEBIT
        move.w  JOY, %d1
        lsr.w   #1, %d1                 | data out is bit 0
        roxl.w  #1, %d0
        dbra    %d2, 14b
        cmpi.w  #0xFFFF, %d0            | a blank EEPROM: no best score yet
        bne     16f
        moveq   #0, %d0
16:     rts

| BEST into EEPROM word 0 (EWEN, WRITE).
writebest:
        tst.b   EESELECT
        move.l  #0x130, %d0
        moveq   #9, %d2
        bsr     sendbits
        tst.b   EESELECT
        move.l  #0x140, %d0
        moveq   #9, %d2
        bsr     sendbits
        moveq   #0, %d0
        move.w  BEST, %d0
        moveq   #16, %d2
        bsr     sendbits
        rts

sendbits:
        subq.w  #1, %d2
15:     move.l  %d0, %d3
        lsr.l   %d2, %d3
        andi.b  #1, %d3
        move.b  %d3, EEBIT
        dbra    %d2, 15b
        rts

        .balign 4
tune:   .incbin "tune.bin"
        .balign 2
tuneEnd:
        .balign 4
rect:   .incbin "rect.bin"
        .balign 2
rectEnd:
