| Sound-board program of the synthetic Model 2 sets, in the board's program ROM at
| 0x600000 (its first 16 bytes, the reset vectors, are copied into sound RAM). It writes
| a triangle wave of 64 samples into sound RAM, keys slot 0 on to loop it at one sample
| per output sample (a 689.06 Hz tone at 44,100 Hz), then answers every MIDI byte with
| the byte plus one.

        .equ    REGS, 0x100000
        .equ    MVOL, 0x100400
        .equ    MISTAT, 0x100404        | bit 0: input empty
        .equ    MIBUF, 0x100405
        .equ    MOBUF, 0x100407
        .equ    WAVE, 0x1000

        .text
        .org    0
        .long   0x00007000              | supervisor stack
        .long   start + 0x600000
        .long   0, 0

start:
        move.w  #0x2700,%sr
        move.w  #0x000F,MVOL
        | the wave: up from -16000 in 32 steps of 1000, then down
        lea     WAVE,%a0
        move.w  #-16000,%d0
        moveq   #31,%d1
1:      move.w  %d0,(%a0)+
        add.w   #1000,%d0
        dbra    %d1,1b
        moveq   #31,%d1
2:      move.w  %d0,(%a0)+
        sub.w   #1000,%d0
        dbra    %d1,2b
        | slot 0: start 0x1000, loop 0-64, instant attack, octave 0, direct out
        lea     REGS,%a1
        move.w  #0x1000,2(%a1)          | SA low
        move.w  #0,4(%a1)               | LSA
        move.w  #64,6(%a1)              | LEA
        move.w  #0x001F,8(%a1)          | AR 31
        move.w  #0x001F,10(%a1)         | DL 0, RR 31
        move.w  #0,12(%a1)              | TL 0
        move.w  #0,16(%a1)              | octave 0, FNS 0
        move.w  #0xE000,22(%a1)         | DISDL 7, centre
        move.w  #0x1820,(%a1)           | key on, normal loop
echo:   btst    #0,MISTAT
        bne.s   echo
        move.b  MIBUF,%d0
        addq.b  #1,%d0
        move.b  %d0,MOBUF
        bra.s   echo
