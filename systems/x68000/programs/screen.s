| Screen set-up and the test scene, shared by the stand-in IPL and the demo disk.
| setup_screen: %d0 = 0 768 x 512, 1 512 x 512, 2 256 x 256 (31 kHz, lines doubled).

setup_screen:
    andi.w  #3,%d0
    mulu    #28,%d0
    lea     crtc_presets,%a0
    adda.w  %d0,%a0
    lea     CRTC,%a1
    moveq   #8,%d1
1:  move.w  (%a0)+,(%a1)+               | R00-R08
    dbra    %d1,1b
    move.w  (%a0)+,CRTC_R20
    lea     BGREG+10,%a1                | horizontal total, start, vertical start, resolution
    moveq   #3,%d1
1:  move.w  (%a0)+,(%a1)+
    dbra    %d1,1b
    clr.w   VC_R0                       | 16 colours
    move.w  #0x12E4,VC_R1               | text in front, then sprites, then graphics
    move.w  #0x0061,VC_R2               | text, sprites and page position 0
| Palettes: text 1 white, 2 yellow, 3 cyan; sprite blocks 1 and 2; a graphic ramp.
    lea     TPAL,%a0
    lea     text_colours,%a1
    moveq   #47,%d1
1:  move.w  (%a1)+,(%a0)+
    dbra    %d1,1b
    lea     GPAL,%a0
    clr.w   (%a0)+
    moveq   #1,%d1
1:  move.w  %d1,%d2                     | G = 2n, R = 31 - 2n, B = n
    add.w   %d2,%d2
    lsl.w   #8,%d2
    lsl.w   #3,%d2
    moveq   #31,%d3
    sub.w   %d1,%d3
    sub.w   %d1,%d3
    lsl.w   #6,%d3
    or.w    %d3,%d2
    move.w  %d1,%d3
    add.w   %d3,%d3
    or.w    %d3,%d2
    move.w  %d2,(%a0)+
    addq.w  #1,%d1
    cmpi.w  #16,%d1
    bne.s   1b
    rts

crtc_presets:
    .word 0x0089,0x000E,0x001C,0x007C,0x0237,0x0005,0x0028,0x0228,0x001B, 0x0016, 0x00FF,0x0020,0x0029,0x0001
    .word 0x005B,0x0009,0x0011,0x0051,0x0237,0x0005,0x0028,0x0228,0x001B, 0x0015, 0x00FF,0x0015,0x0029,0x0001
    .word 0x002D,0x0004,0x0004,0x0024,0x0237,0x0005,0x0028,0x0228,0x001B, 0x0010, 0x00FF,0x0008,0x0029,0x0001
text_colours:
    .word 0x0000,0xFFFE,0xFFC0,0xF83E,0,0,0,0,0,0,0,0,0,0,0,0
    .word 0x0000,0x07C0,0xF800,0x003E,0xA7C0,0,0,0,0,0,0,0,0,0,0,0
    .word 0x0000,0xF83E,0x4210,0xFFFE,0,0,0,0,0,0,0,0,0,0,0,0

| The scene: two text lines, a graphic block, three sprites and a strip of BG tiles.
draw_scene:
    lea     title_text,%a2
    moveq   #2,%d0                      | column
    moveq   #1,%d1                      | row
    moveq   #1,%d2                      | planes: colour 1
    bsr     print
    lea     second_text,%a2
    moveq   #4,%d0
    moveq   #3,%d1
    moveq   #3,%d2                      | colour 3
    bsr     print
| Graphic block 192 x 128 at (64, 128): colour ((x + y) / 16) & 15, never 0.
    lea     GVRAM+(128*512+64)*2,%a0
    move.w  #127,%d1
1:  move.w  #191,%d0
    movea.l %a0,%a1
2:  move.w  %d0,%d3
    add.w   %d1,%d3
    lsr.w   #4,%d3
    andi.w  #15,%d3
    bne.s   3f
    moveq   #1,%d3
3:  move.w  %d3,(%a1)+
    dbra    %d0,2b
    adda.l  #1024,%a0
    dbra    %d1,1b
| Patterns: 1 a block with a border, 2 a diagonal band (the rest transparent).
    lea     PCG+64*2,%a0
    moveq   #63,%d0
1:  move.w  #0x1111,(%a0)+
    dbra    %d0,1b
    lea     PCG+64*2,%a0
    move.w  #0x2222,%d1
    move.w  %d1,(%a0)                   | top and bottom rows of both halves
    move.w  %d1,2(%a0)
    move.w  %d1,60(%a0)
    move.w  %d1,62(%a0)
    move.w  %d1,64(%a0)
    move.w  %d1,66(%a0)
    move.w  %d1,124(%a0)
    move.w  %d1,126(%a0)
    lea     PCG+128*2,%a0
    moveq   #15,%d0                     | pattern 2: rows 0-15
    moveq   #0,%d1
1:  move.w  #0x3300,(%a0)+              | left half: two dots at the row's start
    move.w  #0x0033,(%a0)+
    dbra    %d0,1b
    moveq   #15,%d0
1:  move.w  #0x3333,(%a0)+              | right half
    clr.w   (%a0)+
    dbra    %d0,1b
| Sprites: 0 pattern 1 block 1 at (100, 300); 1 pattern 2 overlapping it; 2 pattern 1
| block 2 at (300, 60) behind the text layer's band.
    lea     SPRITES,%a0
    move.l  #((100+16)<<16)+(300+16),(%a0)+
    move.l  #0x01010003,(%a0)+
    move.l  #((108+16)<<16)+(306+16),(%a0)+
    move.l  #0x01020003,(%a0)+
    move.l  #((300+16)<<16)+(60+16),(%a0)+
    move.l  #0x02010003,(%a0)+
| BG0, 16 x 16 tiles: a strip of pattern 1 block 2 on tile row 28, every other tile.
    lea     BGMAP0+(28*64)*2,%a0
    moveq   #31,%d0
1:  move.w  #0x0201,(%a0)+
    clr.w   (%a0)+
    dbra    %d0,1b
    move.w  #0x0001,BGREG+8             | BG0 on, name table 0
    rts

| Prints the zero-ended text at %a2 at column %d0, row %d1 in the planes of %d2.
print:
    mulu    #128*16,%d1
    add.l   #TVRAM,%d1
    add.w   %d0,%d1
    movea.l %d1,%a1
1:  moveq   #0,%d0
    move.b  (%a2)+,%d0
    beq.s   9f
    lsl.w   #4,%d0
    lea     FONT8,%a0
    adda.w  %d0,%a0
    moveq   #15,%d3
    movea.l %a1,%a3
    movea.l %a1,%a4
    adda.l  #0x20000,%a4
2:  move.b  (%a0)+,%d4
    btst    #0,%d2
    beq.s   3f
    move.b  %d4,(%a3)
3:  btst    #1,%d2
    beq.s   4f
    move.b  %d4,(%a4)
4:  adda.w  #128,%a3
    adda.w  #128,%a4
    dbra    %d3,2b
    addq.l  #1,%a1
    bra.s   1b
9:  rts

title_text:
    .asciz "VANTILE X68000 STAND-IN IPL"
second_text:
    .asciz "TEXT  GRAPHICS  SPRITES  BG"
    .even
