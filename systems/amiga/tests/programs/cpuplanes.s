| Bitplane and sprite data written by the processor with all DMA off (256 KiB ROM at
| 0xF80000, 68000). Every frame, on lines 100 to 109 at about colour clock 0x60, it
| writes SPR0DATB = 0, SPR0DATA = 0xFFFF (sprite 0 at horizontal start 0xD0) and
| BPL1DAT = 0xFF00 (one plane: eight pixels of colour 1, then colour 0); on line 110
| it writes SPR0CTL, which disarms the sprite. Colour 0 is black, colour 1 red and
| colour 17 green, so lines 100 to 109 show sixteen frame pixels of red and thirty-two
| of green and every other line is black.

        .include "teststart.i"
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001

        .text
rom:
        .long   0x0007FF00, start
start:
        TEST_START
        move.w  #0x2C81,0x8E(%a6)       | DIWSTRT
        move.w  #0x2CC1,0x90(%a6)       | DIWSTOP
        move.w  #0x1200,0x100(%a6)      | BPLCON0: one plane, colour
        clr.w   0x102(%a6)
        move.w  #0x0024,0x104(%a6)      | BPLCON2: sprites in front
        clr.w   0x180(%a6)
        move.w  #0x0F00,0x182(%a6)
        move.w  #0x00F0,0x1A2(%a6)      | colour 17
frame:
        move.w  #0x64D0,0x140(%a6)      | SPR0POS: horizontal start 0xD0
        clr.w   0x142(%a6)              | SPR0CTL
        move.w  #0x6460,%d3             | line 100, colour clock 0x60
        moveq   #9,%d1
1:      move.w  4(%a6),%d0              | lines 256 on: not yet
        btst    #0,%d0
        bne     1b
        move.w  6(%a6),%d0
        cmp.w   %d3,%d0
        blo     1b
        move.w  #0x0000,0x146(%a6)      | SPR0DATB
        move.w  #0xFFFF,0x144(%a6)      | SPR0DATA: arms the sprite
        move.w  #0xFF00,0x110(%a6)      | BPL1DAT: loads the shifter
        add.w   #0x100,%d3
        dbra    %d1,1b
3:      move.w  6(%a6),%d0              | line 110, before the sprite's start
        cmp.w   %d3,%d0
        blo     3b
        clr.w   0x142(%a6)              | SPR0CTL: the sprite off
2:      move.w  4(%a6),%d0              | wait for line 256
        btst    #0,%d0
        beq     2b
        bra     frame

unexpected:
        rte
irq2:
        rte

        .org    0x3FFF0
        .ascii  "VANTILE CPUPLANE"
