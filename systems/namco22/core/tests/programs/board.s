| The main program of the synthetic System 22 (ridgerac) and Super System 22
| (timecrisa) sets; assembled twice, the second time with SUPER defined. It drives
| every part of the board once and then every frame:
|   - interrupt levels: the vertical blank on level 5, the position interrupt on 3,
|     the position line from text attribute register 4;
|   - palette, mixer, text (four characters on map row 2), on Super System 22 the
|     chip select and four sprites;
|   - a display list (camera and one object from point ROM) and a direct polygon
|     in DSP RAM, then the DSPs started (the master sends the polygon each frame);
|   - the EEPROM, the key chip, the port bits, the DIP switches;
|   - the sound board started and a command for it in shared RAM;
|   - each vertical blank: counts, the input word (and the gun) copied, the direct
|     polygon moved one pixel to the right (modulo 64).
| Main RAM, long words from its start:
|   0x00 vertical blanks   0x04 position interrupts   0x08 result word
|   0x0C, 0x10 two key chip answers   0x14 port bit reads summed   0x18 DIP switches
|   0x1C input word   0x20 gun X   0x24 gun Y   0x28 DSP RAM word 0x7F00
|   0x2C sound board answer   0x30 EEPROM bytes 0-3 read back
| The result word is 0x5A00 | one bit per check that passed (0x5AFF: all of them):
|   0 vertical blanks counted   1 position interrupts counted   2 the DSP's value
|   3 the sound board's answer   4 the EEPROM   5 the key chip's answers differ
|   6 port bits read as ones   7 DIP switches all ones

        .ifdef  SUPER
        .equ    RAM, 0xE00000
        .equ    STACK, 0xE40000
        .equ    KEYCUS, 0x400000
        .equ    GUN, 0x430000
        .equ    DSW, 0x440000
        .equ    PORTBITS, 0x450008
        .equ    EEPROM, 0x460000
        .equ    EESTEP, 2
        .equ    SYSCON, 0x700000
        .equ    CHIPSEL, 0x800000
        .equ    MIXER, 0x824000
        .equ    PALETTE, 0x828000
        .equ    CGRAM, 0x880000
        .equ    TEXTATTR, 0x8A0000
        .equ    SPRITES, 0x980000
        .equ    SHARED, 0xA04000
        .equ    DSPRAM, 0xC00000
        .equ    LIST, 0x304
        .equ    VBL_LEVEL, 0        | source 0, on level 5 when 5 is written
        .equ    POS_LEVEL, 1
        .equ    VBL_ACK, 4
        .equ    POS_ACK, 5
        .equ    LEVEL5, 0x05
        .equ    LEVEL3, 0x03
        .equ    SOUND_ON, 0x16
        .equ    DSP_CONTROL, 0x1C
        .else
        .equ    RAM, 0x10000000
        .equ    STACK, 0x10020000
        .equ    KEYCUS, 0x20000000
        .equ    DSW, 0x50000000
        .equ    PORTBITS, 0x50000008
        .equ    EEPROM, 0x58000000
        .equ    EESTEP, 1
        .equ    SYSCON, 0x40000000
        .equ    MIXER, 0x90020000
        .equ    PALETTE, 0x90028000
        .equ    CGRAM, 0x90080000
        .equ    TEXTATTR, 0x900A0000
        .equ    SHARED, 0x60004000
        .equ    DSPRAM, 0x70000000
        .equ    LIST, 0x2FF
        .equ    VBL_LEVEL, 4        | source 4
        .equ    POS_LEVEL, 0        | source 0
        .equ    VBL_ACK, 9
        .equ    POS_ACK, 5
        .equ    LEVEL5, 0x15        | bit 4 enables
        .equ    LEVEL3, 0x13
        .equ    SOUND_ON, 0x18
        .equ    DSP_CONTROL, 0x1A
        .endif

        .equ    VBLANKS, RAM + 0x00
        .equ    POSIRQS, RAM + 0x04
        .equ    RESULT, RAM + 0x08
        .equ    KEY1, RAM + 0x0C
        .equ    KEY2, RAM + 0x10
        .equ    PORTSUM, RAM + 0x14
        .equ    DIPS, RAM + 0x18
        .equ    INPUTS, RAM + 0x1C
        .equ    GUNX, RAM + 0x20
        .equ    GUNY, RAM + 0x24
        .equ    DSPVALUE, RAM + 0x28
        .equ    ANSWER, RAM + 0x2C
        .equ    EEBACK, RAM + 0x30
        .equ    DIRECT, 0x7E00      | the direct polygon's 28 words in DSP RAM
        .equ    PITCH, 0x6000       | 1000 Hz with the 32-sample wave

        .text
        .org    0
        .long   STACK
        .long   start
        .org    0x6C
        .long   on_position         | autovector 3
        .org    0x74
        .long   on_vblank           | autovector 5

        .org    0x100
start:
        move.w  #0x2700,%sr
        lea     SYSCON,%a5
        | palette: pens 0-0xFFF, pen i red i*37, green i*11 + (i>>8)*50, blue i*3
        lea     PALETTE,%a0
        moveq   #0,%d0
1:      move.w  %d0,%d1
        mulu.w  #37,%d1
        move.b  %d1,(%a0,%d0.l)
        move.w  %d0,%d1
        mulu.w  #11,%d1
        move.w  %d0,%d2
        lsr.w   #8,%d2
        mulu.w  #50,%d2
        add.w   %d2,%d1
        move.b  %d1,0x8000(%a0,%d0.l)
        move.w  %d0,%d1
        mulu.w  #3,%d1
        move.b  %d1,0x10000(%a0,%d0.l)
        addq.l  #1,%d0
        cmp.l   #0x1000,%d0
        bne.s   1b

        | mixer
        lea     MIXER,%a0
        .ifdef  SUPER
        moveq   #0,%d0              | identity output tables
1:      move.b  %d0,0x100(%a0,%d0.w)
        move.b  %d0,0x200(%a0,%d0.w)
        move.b  %d0,0x300(%a0,%d0.w)
        addq.w  #1,%d0
        cmp.w   #0x100,%d0
        bne.s   1b
        move.b  #0xFF,0x00(%a0)
        move.b  #0xFF,0x01(%a0)
        move.b  #0xFF,0x02(%a0)
        move.b  #0x7F,0x0F(%a0)     | no translucent palette
        move.b  #0x07,0x1F(%a0)     | polygons, sprites and text on
        move.w  #0xC000,CHIPSEL
        .else
        move.b  #1,0x11(%a0)        | red, green and blue gains of 0x100
        move.b  #1,0x13(%a0)
        move.b  #1,0x15(%a0)
        .endif

        | text: character 0 transparent, characters 1-4 striped, map row 2
        lea     CGRAM,%a0
        moveq   #31,%d0
1:      move.l  #0xFFFFFFFF,(%a0)+
        dbra    %d0,1b
        moveq   #1,%d3              | character
2:      moveq   #0,%d4              | byte within it
3:      move.w  %d4,%d1
        add.w   %d3,%d1
        lsr.w   #1,%d1
        and.w   #0x0F,%d1
        cmp.w   #0x0F,%d1
        bne.s   4f
        moveq   #0x0E,%d1
4:      move.w  %d1,%d2
        lsl.w   #4,%d2
        or.w    %d1,%d2
        btst    #3,%d4              | the right half of each row transparent
        beq.s   5f
        move.b  #0xFF,%d2
5:      move.b  %d2,(%a0)+
        addq.w  #1,%d4
        cmp.w   #128,%d4
        bne.s   3b
        addq.w  #1,%d3
        cmp.w   #5,%d3
        bne.s   2b
        lea     CGRAM + 0x1E000 + 2 * (2 * 64 + 2),%a0
        moveq   #0,%d0
1:      move.w  %d0,%d1
        and.w   #3,%d1
        addq.w  #1,%d1              | characters 1-4
        move.w  %d0,%d2
        and.w   #3,%d2
        ror.w   #4,%d2              | palettes 0-3 in bits 12-15
        or.w    %d2,%d1
        move.w  %d1,(%a0)+
        addq.w  #1,%d0
        cmp.w   #16,%d0
        bne.s   1b
        | the first map column at the left edge (the layer counts from 0xA4 pixels in)
        move.w  #0x400 - 0xA4,TEXTATTR + 0
        | position interrupt at line (480 + 2 x 0x20) mod 525 = 19
        move.w  #0x20,TEXTATTR + 8

        .ifdef  SUPER
        | sprites: list 0, four entries in one clip window
        lea     SPRITES,%a0
        move.l  #0x40000,(%a0)
        move.l  #3 << 16,4(%a0)
        lea     SPRITES + 4 * 0x80,%a1
        moveq   #7,%d0
1:      move.l  #(45 << 16) + (639 + 45),(%a1)+
        move.l  #(42 << 16) + (479 + 42),(%a1)+
        dbra    %d0,1b
        lea     SPRITES + 4 * 0x1000,%a1
        lea     SPRITES + 4 * 0x8000,%a2
        lea     sprite_table,%a3
        moveq   #3,%d0
1:      move.l  (%a3)+,(%a1)+
        move.l  (%a3)+,(%a1)+
        move.l  (%a3)+,(%a1)+
        move.l  (%a3)+,(%a1)+
        move.l  #0x300000,(%a2)+
        move.l  (%a3)+,(%a2)+
        dbra    %d0,1b
        .endif

        | the display list and the direct polygon into DSP RAM
        lea     DSPRAM + 4 * LIST,%a0
        lea     display_list,%a1
        move.w  #(display_list_end - display_list) / 4 - 1,%d0
1:      move.l  (%a1)+,(%a0)+
        dbra    %d0,1b
        lea     DSPRAM + 4 * DIRECT,%a0
        lea     direct_poly,%a1
        moveq   #27,%d0
1:      moveq   #0,%d1
        move.w  (%a1)+,%d1
        move.l  %d1,(%a0)+
        dbra    %d0,1b

        | the EEPROM: "V22!" at its start, read back
        lea     EEPROM,%a0
        move.b  #'V',(%a0)
        move.b  #'2',EESTEP(%a0)
        move.b  #'2',2 * EESTEP(%a0)
        move.b  #'!',3 * EESTEP(%a0)
        moveq   #3,%d0
1:      lsl.l   #8,%d1
        move.b  (%a0),%d1
        lea     EESTEP(%a0),%a0
        dbra    %d0,1b
        move.l  %d1,EEBACK

        | the key chip, the port bits, the DIP switches
        move.w  KEYCUS,%d0
        move.l  %d0,KEY1
        move.w  KEYCUS,%d0
        move.l  %d0,KEY2
        move.w  #0,PORTBITS         | a write sets the register to all ones
        moveq   #0,%d1
        moveq   #19,%d2
1:      move.w  PORTBITS,%d0
        and.l   #1,%d0
        add.l   %d0,%d1
        dbra    %d2,1b
        move.l  %d1,PORTSUM
        move.l  DSW,DIPS

        | interrupt levels, the sound board, the DSPs
        move.b  #LEVEL5,VBL_LEVEL(%a5)
        move.b  #LEVEL3,POS_LEVEL(%a5)
        move.b  #1,SOUND_ON(%a5)
        move.b  #1,DSP_CONTROL(%a5)
        move.w  #PITCH,SHARED + 4
        move.w  #1,SHARED + 0       | key the voice
        move.w  #0x2000,%sr

        | every frame: the checks
main:   move.l  VBLANKS,%d7
1:      cmp.l   VBLANKS,%d7
        beq.s   1b
        move.w  #0x5A00,%d6
        cmp.l   #2,VBLANKS
        blo.s   1f
        bset    #0,%d6
1:      tst.l   POSIRQS
        beq.s   1f
        bset    #1,%d6
1:      move.l  DSPRAM + 4 * 0x7F00,%d0
        move.l  %d0,DSPVALUE
        cmp.l   #0xFF123456,%d0
        bne.s   1f
        bset    #2,%d6
1:      moveq   #0,%d0
        move.w  SHARED + 2,%d0
        move.l  %d0,ANSWER
        cmp.w   #0x600D,%d0
        bne.s   1f
        bset    #3,%d6
1:      cmp.l   #0x56323221,EEBACK
        bne.s   1f
        bset    #4,%d6
1:      move.l  KEY1,%d0
        cmp.l   KEY2,%d0
        beq.s   1f
        bset    #5,%d6
1:      cmp.l   #20,PORTSUM
        bne.s   1f
        bset    #6,%d6
1:      cmp.l   #0xFFFFFFFF,DIPS
        bne.s   1f
        bset    #7,%d6
1:      move.l  %d6,RESULT
        bra     main

on_vblank:
        movem.l %d0-%d1/%a0,-(%sp)
        addq.l  #1,VBLANKS
        .ifdef  SUPER
        moveq   #0,%d0
        move.w  SHARED + 0x40,%d0   | the sound board copies the inputs here
        move.l  %d0,INPUTS
        move.l  GUN,%d0
        swap    %d0
        and.l   #0xFFFF,%d0
        move.l  %d0,GUNX
        move.l  GUN + 4,%d0
        swap    %d0
        and.l   #0xFFFF,%d0
        move.l  %d0,GUNY
        .else
        moveq   #0,%d0
        move.w  SHARED + 0x30,%d0   | the cabinet's input word
        move.l  %d0,INPUTS
        .endif
        | the direct polygon one pixel further right each frame
        move.l  VBLANKS,%d1
        and.w   #63,%d1
        lea     DSPRAM + 4 * (DIRECT + 4 + 2),%a0
        move.l  #-320,%d0
        add.w   %d1,%d0
        move.l  %d0,(%a0)
        move.l  #-220,%d0
        add.w   %d1,%d0
        move.l  %d0,4 * 6(%a0)
        move.l  %d0,4 * 12(%a0)
        move.l  #-320,%d0
        add.w   %d1,%d0
        move.l  %d0,4 * 18(%a0)
        move.b  #0,VBL_ACK(%a5)
        movem.l (%sp)+,%d0-%d1/%a0
        rte

on_position:
        addq.l  #1,POSIRQS
        move.b  #0,POS_ACK(%a5)
        rte

        .even
| Camera (21 words: ambient 0x40, light along -z, focal length 320, the full window,
| identity rotation), one object of code 0x45 at the origin, the end of the list.
display_list:
        .long   0, 21
        .long   0, 0x400000, 0, 0, 0x8001, 0, 0x2E0140, 0x20C000, 0x20C000, 0x20D000, 0x20D000
        .long   0, 0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF
        .long   0, LIST + 25
        .long   0x45, 13
        .long   0, 0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0
        .long   0, LIST + 25 + 17
        .long   0, 0x7777
display_list_end:

| A flat quad of palette bank 1 in screen space at the top left (100 x 100).
direct_poly:
        .ifdef  SUPER
        .word   1, 0, 0x8100, 0
        .else
        .word   1, 0, 0x8100, 0
        .endif
        .word   0, 0, -320 & 0xFFFF, -240 & 0xFFFF, 0x4000 + 46, 1
        .word   0, 0, -220 & 0xFFFF, -240 & 0xFFFF, 0x4000 + 46, 1
        .word   0, 0, -220 & 0xFFFF, -140 & 0xFFFF, 0x4000 + 46, 1
        .word   0, 0, -320 & 0xFFFF, -140 & 0xFFFF, 0x4000 + 46, 1

        .ifdef  SUPER
| Four sprites of tile 0 in one clip window: position, size, attributes (one tile,
| no link table), tile and translucency; then the second attribute word (colours
| 1-4, depth 0).
sprite_table:
        .long   (45 + 400) << 16 + (42 + 300), 32 << 16 + 32, 0xFF << 16 + 0x11, 0, 1 << 16
        .long   (45 + 450) << 16 + (42 + 300), 48 << 16 + 48, 0xFF << 16 + 0x11, 0, 2 << 16
        .long   (45 + 520) << 16 + (42 + 300), 32 << 16 + 32, 0xFF << 16 + 0x11, 0, 3 << 16
        .long   (45 + 400) << 16 + (42 + 380), 64 << 16 + 64, 0xFF << 16 + 0x11, 0, 4 << 16
        .endif
