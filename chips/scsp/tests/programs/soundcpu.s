| Sound program for the SCSP tests. It writes a triangle wave and a slot table into
| sound RAM, starts timer A and stops; the timer A interrupt (level 5) copies the table
| into slot 0 and keys it on; the MIDI interrupt (level 3) echoes every input byte.
|
| Sound RAM: 0x1000 wave (256 words), 0x2000 slot table (words 1-11, then word 0),
| 0x3000 timer A interrupts taken, 0x3002 MIDI bytes echoed, 0x3004 0xDEAD on a stray
| exception.

        .equ    REGS, 0x100000
        .equ    MVOL, 0x100400
        .equ    MIBUF, 0x100405         | odd byte: the next MIDI input byte
        .equ    MISTAT, 0x100404        | bit 0: input empty
        .equ    MOBUF, 0x100407
        .equ    TIMA, 0x100418
        .equ    SCIEB, 0x10041E
        .equ    SCIRE, 0x100422
        .equ    SCILV0, 0x100424
        .equ    SCILV1, 0x100426
        .equ    SCILV2, 0x100428
        .equ    WAVE, 0x1000
        .equ    TABLE, 0x2000
        .equ    TICKS, 0x3000
        .equ    ECHOED, 0x3002
        .equ    STRAY, 0x3004

        .text
        .org    0
        .long   0x0007F000              | supervisor stack
        .long   start
        .rept   22                      | bus error .. vector 23
        .long   stray
        .endr
        .long   stray                   | 24 spurious
        .long   stray                   | 25 level 1
        .long   stray                   | 26 level 2
        .long   midi                    | 27 level 3
        .long   stray                   | 28 level 4
        .long   timera                  | 29 level 5
        .long   stray                   | 30 level 6
        .long   stray                   | 31 level 7

        .org    0x400
start:
        move.w  #0x2700,%sr
        move.w  #0x000F,MVOL
        | the wave: up from -12800 in 128 steps of 200, then down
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
        | the slot table: start 0x1000, loop 0-256, instant attack, direct out
        lea     TABLE,%a0
        move.w  #0x1000,(%a0)+          | SA low
        move.w  #0,(%a0)+               | LSA
        move.w  #256,(%a0)+             | LEA
        move.w  #0x001F,(%a0)+          | AR 31
        move.w  #0x3C1F,(%a0)+          | DL, RR
        move.w  #0,(%a0)+               | TL 0
        move.w  #0,(%a0)+
        move.w  #0x0955,(%a0)+          | octave 1, FNS 0x155
        move.w  #0,(%a0)+
        move.w  #0,(%a0)+
        move.w  #0xE000,(%a0)+          | DISDL 7
        move.w  #0x1820,(%a0)+          | key on, normal loop
        clr.l   TICKS
        clr.w   STRAY
        | timer A on level 5 (SCILV0 and 2, bit 6), MIDI on level 3 (SCILV0 and 1, bit 3)
        move.w  #0x0048,SCILV0
        move.w  #0x0008,SCILV1
        move.w  #0x0040,SCILV2
        move.w  #0x01E0,TIMA            | count 0xE0, prescale x2: 62 samples
        move.w  #0x0040,SCIRE
        move.w  #0x0048,SCIEB
idle:   stop    #0x2000
        bra.s   idle

        .org    0x500
timera:
        movem.l %d1/%a0-%a1,-(%sp)
        lea     TABLE,%a0
        lea     REGS+2,%a1
        moveq   #10,%d1
1:      move.w  (%a0)+,(%a1)+
        dbra    %d1,1b
        move.w  (%a0),REGS              | word 0 last: key on
        move.w  #0x0008,SCIEB           | one shot: timer A off
        move.w  #0x0040,SCIRE
        addq.w  #1,TICKS
        movem.l (%sp)+,%d1/%a0-%a1
        rte

        .org    0x580
midi:
        move.l  %d0,-(%sp)
1:      btst    #0,MISTAT
        bne.s   2f
        move.b  MIBUF,%d0
        move.b  %d0,MOBUF
        addq.w  #1,ECHOED
        bra.s   1b
2:      move.l  (%sp)+,%d0
        rte

        .org    0x600
stray:
        move.w  #0xDEAD,STRAY
        stop    #0x2700
        bra.s   stray
