| Vantile's Mega Drive demo: a scrolling checker plane, a row of priority tiles, eight
| sprites (the first moved by pad 1, its colour switched by X, Y and Z), and a tune
| played by a Z80 driver on the FM chip and the PSG. The pad is read as a six-button
| pad every frame; its buttons are kept in work RAM at 0xFF0200 in the core's input
| layout, the player sprite's position at 0xFF0204 (x) and 0xFF0206 (y).

        .equ    VDATA, 0xC00000
        .equ    VCTRL, 0xC00004
        .equ    Z80BUS, 0xA11100
        .equ    Z80RESET, 0xA11200
        .equ    PAD1, 0xA10003
        .equ    CTRL1, 0xA10009

        .equ    frame, 0xFF0100
        .equ    vflag, 0xFF0102
        .equ    buttons, 0xFF0200
        .equ    px, 0xFF0204
        .equ    py, 0xFF0206
        .equ    colour, 0xFF0208
        .equ    sprites, 0xFF0300

        .text
vectors:
        .long   0x00FFFE00, start
        .rept   26
        .long   exception
        .endr
        .long   hint, exception, vint
        .rept   33
        .long   exception
        .endr
        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)VANT 2026.DEC"
1:      .ascii  "VANTILE DEMO"
        .fill   48-(.-1b),1,0x20
1:      .ascii  "VANTILE DEMO"
        .fill   48-(.-1b),1,0x20
        .ascii  "GM 00000000-00"
        .word   0
1:      .ascii  "J6"
        .fill   16-(.-1b),1,0x20
        .long   0, 0x8FFF, 0xFF0000, 0xFFFFFF
        .fill   12,1,0x20
        .fill   52,1,0x20
1:      .ascii  "JUE"
        .fill   16-(.-1b),1,0x20

        .org    0x200
start:  move.w  #0x2700,%sr
        lea     vdpregs,%a0
        moveq   #vdpregsend-vdpregs-1,%d1
        move.w  #0x8000,%d2
1:      move.w  %d2,%d0
        move.b  (%a0)+,%d0
        move.w  %d0,VCTRL
        addi.w  #0x100,%d2
        dbra    %d1,1b
| Palettes
        move.l  #0xC0000000,VCTRL
        lea     palettes,%a0
        moveq   #47,%d1
2:      move.w  (%a0)+,VDATA
        dbra    %d1,2b
| Tiles 1-3 at VRAM 0x20
        move.l  #0x40200000,VCTRL
        lea     tiles,%a0
        moveq   #23,%d1
3:      move.l  (%a0)+,VDATA
        dbra    %d1,3b
| Plane B (0xE000): checker tiles everywhere
        move.l  #0x60000003,VCTRL
        move.w  #2047,%d1
4:      move.w  #0x0001,VDATA
        dbra    %d1,4b
| Plane A (0xC000): a row of high-priority stripe tiles on row 20
        move.l  #0x45000003,VCTRL
        moveq   #39,%d1
5:      move.w  #0x8003,VDATA
        dbra    %d1,5b
| Player start
        move.w  #160,px
        move.w  #112,py
        clr.w   colour
| Pad 1: TH as an output
        move.b  #0x40,CTRL1
        move.b  #0x40,PAD1
| Sound driver into the Z80
        move.w  #0x0100,Z80BUS
        move.w  #0x0100,Z80RESET
6:      btst    #0,Z80BUS
        bne.s   6b
        lea     driver,%a0
        lea     0xA00000,%a1
        move.w  #driverend-driver-1,%d1
7:      move.b  (%a0)+,(%a1)+
        dbra    %d1,7b
        move.w  #0x0000,Z80RESET
        move.w  #0x0000,Z80BUS
        move.w  #0x0100,Z80RESET
        move.w  #0x2000,%sr

main:   tst.w   vflag
        beq.s   main
        clr.w   vflag
        bsr     readpad
        bsr     moveplayer
        bsr     buildsprites
        bsr     upload
        bra.s   main

| Six-button read: TH high, low, high, low, high, low, high (Z Y X Mode), low, high.
readpad:
        move.b  #0x40,PAD1
        move.b  PAD1,%d0                | 1 C B R L D U
        move.b  #0x00,PAD1
        move.b  PAD1,%d1                | 0 St A 0 0 D U
        move.b  #0x40,PAD1
        move.b  #0x00,PAD1
        move.b  #0x40,PAD1
        move.b  #0x00,PAD1
        move.b  #0x40,PAD1
        move.b  PAD1,%d2                | 1 C B Mode X Y Z
        move.b  #0x00,PAD1
        move.b  #0x40,PAD1
        not.b   %d0
        not.b   %d1
        not.b   %d2
        moveq   #0,%d3
        move.b  %d0,%d3
        andi.w  #0x0F,%d3               | Up Down Left Right
        btst    #4,%d0
        beq.s   1f
        bset    #5,%d3                  | B
1:      btst    #5,%d0
        beq.s   2f
        bset    #6,%d3                  | C
2:      btst    #4,%d1
        beq.s   3f
        bset    #4,%d3                  | A
3:      btst    #5,%d1
        beq.s   4f
        bset    #7,%d3                  | Start
4:      btst    #0,%d2
        beq.s   5f
        bset    #10,%d3                 | Z
5:      btst    #1,%d2
        beq.s   6f
        bset    #9,%d3                  | Y
6:      btst    #2,%d2
        beq.s   7f
        bset    #8,%d3                  | X
7:      btst    #3,%d2
        beq.s   8f
        bset    #11,%d3                 | Mode
8:      move.w  %d3,buttons
        rts

moveplayer:
        move.w  buttons,%d3
        btst    #0,%d3
        beq.s   1f
        subq.w  #2,py
1:      btst    #1,%d3
        beq.s   2f
        addq.w  #2,py
2:      btst    #2,%d3
        beq.s   3f
        subq.w  #2,px
3:      btst    #3,%d3
        beq.s   4f
        addq.w  #2,px
4:      btst    #8,%d3                  | X, Y, Z pick the player's palette line
        beq.s   5f
        move.w  #0x2000,colour
5:      btst    #9,%d3
        beq.s   6f
        move.w  #0x4000,colour
6:      btst    #10,%d3
        beq.s   7f
        move.w  #0x0000,colour
7:      rts

| Sprite 0 is the player; sprites 1-7 drift across the screen.
buildsprites:
        lea     sprites,%a0
        move.w  py,%d0
        addi.w  #128,%d0
        move.w  %d0,(%a0)+
        move.w  #0x0001,(%a0)+
        move.w  colour,%d0
        ori.w   #0x0002,%d0
        move.w  %d0,(%a0)+
        move.w  px,%d0
        addi.w  #128,%d0
        move.w  %d0,(%a0)+
        moveq   #1,%d1
1:      move.w  %d1,%d0
        lsl.w   #4,%d0
        addi.w  #128+24,%d0
        move.w  %d0,(%a0)+              | y
        move.w  %d1,%d0
        addq.w  #1,%d0
        cmpi.w  #8,%d0
        bne.s   2f
        moveq   #0,%d0
2:      move.w  %d0,(%a0)+              | size 1 x 1, link
        move.w  #0x4002,(%a0)+          | palette 2, tile 2
        move.w  frame,%d0
        add.w   %d0,%d0
        move.w  %d1,%d2
        mulu    #40,%d2
        add.w   %d2,%d0
        andi.w  #0x1FF,%d0
        move.w  %d0,(%a0)+              | x
        addq.w  #1,%d1
        cmpi.w  #8,%d1
        bne.s   1b
        rts

| Sprite table by DMA from work RAM to VRAM 0xD800; plane B scrolls left.
upload: move.w  #0x9320,VCTRL
        move.w  #0x9400,VCTRL
        move.w  #0x9500+((sprites>>1)&0xFF),VCTRL
        move.w  #0x9600+((sprites>>9)&0xFF),VCTRL
        move.w  #0x9700+((sprites>>17)&0x7F),VCTRL
        move.l  #0x58000083,VCTRL
        move.l  #0x7C020003,VCTRL
        move.w  frame,%d0
        neg.w   %d0
        move.w  %d0,VDATA
        rts

vint:   addq.w  #1,frame
        move.w  #1,vflag
hint:   rte
exception:
        bra.s   exception

| Registers 0-18: display, DMA and the vertical interrupt on, H40, plane A 0xC000,
| window 0xF000, plane B 0xE000, sprites 0xD800, scroll table 0xFC00, 64 x 32 planes.
vdpregs:
        .byte   0x04, 0x74, 0x30, 0x3C, 0x07, 0x6C, 0x00, 0x00, 0x00, 0x00
        .byte   0xFF, 0x00, 0x81, 0x3F, 0x00, 0x02, 0x01, 0x00, 0x00
vdpregsend:
        .even
palettes:
        .word   0x0000, 0x0620, 0x0A40, 0x00EE, 0x0EEE, 0x000E, 0x0E00, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .word   0x0000, 0x0000, 0x0000, 0x00E0, 0x0EEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .word   0x0000, 0x0000, 0x0000, 0x0E0E, 0x0EEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
tiles:
        .long   0x11112222, 0x11112222, 0x11112222, 0x11112222
        .long   0x22221111, 0x22221111, 0x22221111, 0x22221111
        .long   0x44444444, 0x43333334, 0x43333334, 0x43333334
        .long   0x43333334, 0x43333334, 0x43333334, 0x44444444
        .long   0x56565656, 0x65656565, 0x56565656, 0x65656565
        .long   0x56565656, 0x65656565, 0x56565656, 0x65656565
driver: .incbin "driver.bin"
driverend:
        .even

| The tune, read by the Z80 through its bank window: A4, C5, E5, G5, half a second each.
        .org    0x8000
        .byte   0x24, 0x3B, 0x8F, 0x07, 30
        .byte   0x25, 0x08, 0x8B, 0x06, 30
        .byte   0x26, 0x56, 0x85, 0x05, 30
        .byte   0x27, 0x89, 0x87, 0x04, 30
        .byte   0xFF
        .org    0x9000
