| Vantile demo disk, main program (track 1, loaded at 0x40000 by the boot block): a
| copper gradient behind a three-plane picture, a sprite the joystick in port 2 moves,
| and a four-channel tune played by Paula's audio DMA. No system calls.
        .equ    CUSTOM, 0xDFF000
        .equ    PLANES, 0x50000         | 3 planes of 40 x 256 bytes
        .equ    COPPER, 0x58000
        .equ    SPRITE, 0x5A000
        .equ    WAVE, 0x5B000
        .equ    STATE, 0x5C000          | sprite x, y, frame, note step
        .equ    SPRX, STATE
        .equ    SPRY, STATE+2
        .equ    FRAMES, STATE+4
        .equ    STEP, STATE+6

        .text
main:
        lea     CUSTOM,%a6
        lea     0x7FF00,%sp
        move.w  #0x7FFF,0x9A(%a6)
        move.w  #0x7FFF,0x96(%a6)
        bsr     picture
        bsr     sprite
        bsr     copper
        bsr     waves
        move.w  #160,SPRX
        move.w  #120,SPRY
        clr.l   FRAMES
        move.w  #0x2C81,0x8E(%a6)
        move.w  #0x2CC1,0x90(%a6)
        move.w  #0x0038,0x92(%a6)
        move.w  #0x00D0,0x94(%a6)
        move.w  #0x3200,0x100(%a6)      | three planes, colour on
        clr.w   0x102(%a6)
        move.w  #0x0024,0x104(%a6)      | sprites in front
        clr.w   0x108(%a6)
        clr.w   0x10A(%a6)
        lea     palette(%pc),%a0
        lea     0x182(%a6),%a1
        moveq   #6,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        move.w  #0x0FF0,0x1A2(%a6)      | sprite 0 colours
        move.w  #0x0F80,0x1A4(%a6)
        move.w  #0x0FFF,0x1A6(%a6)
        move.l  #COPPER,0x80(%a6)
        move.w  %d0,0x88(%a6)
        move.w  #0x83EF,0x96(%a6)       | DMA: bitplanes, copper, sprites, audio 0-3
frame:
1:      move.l  4(%a6),%d0              | wait for line 0x120
        and.l   #0x1FF00,%d0
        cmp.l   #0x12000,%d0
        bne     1b
        bsr     joystick
        bsr     tune
        addq.w  #1,FRAMES
2:      move.l  4(%a6),%d0              | and for it to pass
        and.l   #0x1FF00,%d0
        cmp.l   #0x12000,%d0
        beq     2b
        bra     frame

palette:
        .word   0x0E44, 0x044E, 0x0E4E, 0x04E4, 0x0EE4, 0x04EE, 0x0EEE

| plane p: bit set where ((x >> 3) + (y >> 3)) has bit p set: diagonal stripes
picture:
        lea     PLANES,%a0
        moveq   #0,%d3                  | plane
1:      moveq   #0,%d4                  | row
2:      moveq   #0,%d1                  | byte of the row
3:      move.w  %d4,%d2
        lsr.w   #3,%d2
        add.w   %d1,%d2
        moveq   #0,%d5
        btst    %d3,%d2
        beq     4f
        moveq   #-1,%d5
4:      move.b  %d5,(%a0)+
        addq.w  #1,%d1
        cmp.w   #40,%d1
        bne     3b
        addq.w  #1,%d4
        cmp.w   #256,%d4
        bne     2b
        addq.w  #1,%d3
        cmp.w   #3,%d3
        bne     1b
        rts

sprite:
        lea     SPRITE+4,%a0
        lea     ship(%pc),%a1
        moveq   #15,%d0
1:      move.l  (%a1)+,(%a0)+
        dbra    %d0,1b
        clr.l   (%a0)
        rts

ship:
        .long   0x01800000, 0x03C00000, 0x07E00180, 0x0FF003C0
        .long   0x1FF807E0, 0x3FFC0FF0, 0x7FFE1FF8, 0xFFFF3FFC
        .long   0xFFFF3FFC, 0x7FFE1FF8, 0x3FFC0FF0, 0x1FF807E0
        .long   0x0FF003C0, 0x07E00180, 0x03C00000, 0x01800000

| copper: plane and sprite pointers, then a colour-0 gradient every 4 lines
copper:
        lea     COPPER,%a0
        move.l  #PLANES,%d1
        move.w  #0xE0,%d2
        moveq   #2,%d3
1:      move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        add.l   #40*256,%d1
        dbra    %d3,1b
        move.l  #SPRITE,%d1
        move.w  #0x120,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        move.w  #0x122,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        move.l  #SPRITE+0x100,%d1       | sprites 1-7: an empty list
        move.w  #0x124,%d2
        moveq   #6,%d3
2:      move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        dbra    %d3,2b
        move.w  #0x2C,%d1
        moveq   #0,%d2
3:      move.b  %d1,(%a0)+
        move.b  #0x07,(%a0)+
        move.w  #0xFFFE,(%a0)+
        move.w  #0x0180,(%a0)+
        move.w  %d2,%d4
        lsr.w   #2,%d4
        and.w   #0x000F,%d4
        move.w  %d2,%d5
        lsr.w   #3,%d5
        and.w   #0x0007,%d5
        lsl.w   #4,%d5
        or.w    %d5,%d4
        move.w  %d4,(%a0)+
        addq.w  #1,%d2
        addq.w  #4,%d1
        cmp.w   #0x100,%d1
        bcs     3b
        move.l  #0xFFFFFFFE,(%a0)+
        clr.l   SPRITE+0x100
        rts

| one 32-byte waveform: a soft square
waves:
        lea     WAVE,%a0
        moveq   #15,%d0
1:      move.b  #60,(%a0)+
        dbra    %d0,1b
        moveq   #15,%d0
2:      move.b  #-60,(%a0)+
        dbra    %d0,2b
        lea     0xA0(%a6),%a0
        moveq   #3,%d0
3:      move.l  #WAVE,(%a0)
        move.w  #16,4(%a0)
        move.w  #428,6(%a0)
        move.w  #32,8(%a0)
        lea     16(%a0),%a0
        dbra    %d0,3b
        rts

| joystick in port 2 (JOY1DAT) moves the sprite two pixels a frame
joystick:
        move.w  0x0C(%a6),%d0
        move.w  %d0,%d1
        lsr.w   #1,%d1
        eor.w   %d0,%d1                 | bit 0: down, bit 8: up
        btst    #1,%d0
        beq     1f
        addq.w  #2,SPRX
1:      btst    #9,%d0
        beq     2f
        subq.w  #2,SPRX
2:      btst    #0,%d1
        beq     3f
        addq.w  #2,SPRY
3:      btst    #8,%d1
        beq     4f
        subq.w  #2,SPRY
4:      move.w  SPRX,%d0                | keep it on the screen
        cmp.w   #0,%d0
        bge     5f
        clr.w   SPRX
5:      cmp.w   #304,%d0
        ble     6f
        move.w  #304,SPRX
6:      move.w  SPRY,%d0
        cmp.w   #0,%d0
        bge     7f
        clr.w   SPRY
7:      cmp.w   #240,%d0
        ble     8f
        move.w  #240,SPRY
8:      move.w  SPRX,%d0                | control words
        add.w   #128,%d0                | HSTART in low-resolution pixels
        move.w  SPRY,%d1
        add.w   #0x2C,%d1               | VSTART
        move.w  %d1,%d2
        add.w   #16,%d2                 | VSTOP
        move.w  %d1,%d3
        lsl.w   #8,%d3
        move.w  %d0,%d4
        lsr.w   #1,%d4
        or.w    %d4,%d3
        move.w  %d3,SPRITE
        move.w  %d2,%d3
        lsl.w   #8,%d3
        btst    #8,%d1
        beq     9f
        bset    #2,%d3
9:      btst    #8,%d2
        beq     10f
        bset    #1,%d3
10:     btst    #0,%d0
        beq     11f
        bset    #0,%d3
11:     move.w  %d3,SPRITE+2
        rts

| the tune: every 12 frames each channel takes its next period from its row
tune:
        move.w  FRAMES,%d0
        ext.l   %d0
        divu    #12,%d0
        swap    %d0
        tst.w   %d0
        bne     9f
        move.w  STEP,%d1
        addq.w  #1,STEP
        and.w   #7,%d1
        add.w   %d1,%d1
        lea     notes(%pc),%a0
        lea     0xA6(%a6),%a1
        moveq   #3,%d2
1:      move.w  (%a0,%d1.w),(%a1)
        lea     16(%a0),%a0
        lea     16(%a1),%a1
        dbra    %d2,1b
9:      rts

| periods (PAL, 32-byte waveform): four voices of an eight-step pattern
notes:
        .word   428, 381, 339, 320, 285, 320, 339, 381
        .word   214, 214, 170, 170, 190, 190, 214, 214
        .word   856, 856, 762, 762, 678, 678, 762, 762
        .word   285, 254, 226, 214, 226, 254, 285, 320
