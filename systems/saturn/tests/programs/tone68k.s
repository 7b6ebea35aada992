| The sound CPU's tone program for the Saturn tests, loaded into sound RAM at 0 by the
| SH-2 side and started with SNDON: a triangle wave of 256 samples at 0x1000, slot 0
| looping it at octave 2 (44,100 x 4 / 256 = 689 Hz) straight to the output, then idle.
| Sound RAM 0x3000: 0x600D once the slot is keyed on, 0xDEAD after a stray exception.

        .equ    SLOT0, 0x100000
        .equ    MVOL, 0x100400
        .equ    WAVE, 0x1000
        .equ    DONE, 0x3000

        .text
        .org    0
        .long   0x0007F000
        .long   start
        .rept   30
        .long   stray
        .endr

        .org    0x400
start:
        move.w  #0x2700,%sr
        move.w  #0x000F,MVOL
        lea     WAVE,%a0
        move.w  #-12800,%d0
        moveq   #127,%d1
1:      move.w  %d0,(%a0)+
        add.w   #200,%d0
        dbra    %d1,1b
        moveq   #127,%d1
2:      move.w  %d0,(%a0)+
        sub.w   #200,%d0
        dbra    %d1,2b
        lea     SLOT0,%a1
        move.w  #0x1000,2(%a1)          | SA low
        move.w  #0,4(%a1)               | LSA
        move.w  #256,6(%a1)             | LEA
        move.w  #0x001F,8(%a1)          | AR 31
        move.w  #0x3C1F,10(%a1)         | DL, RR
        move.w  #0,12(%a1)              | TL 0
        move.w  #0x1000,16(%a1)         | octave 2, FNS 0
        move.w  #0xE000,22(%a1)         | DISDL 7
        move.w  #0x1820,(%a1)           | key on, normal loop
        move.w  #0x600D,DONE
idle:   stop    #0x2000
        bra.s   idle

        .org    0x600
stray:
        move.w  #0xDEAD,DONE
        stop    #0x2700
        bra.s   stray
