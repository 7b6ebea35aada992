| Vantile demo disk, boot block: a track loader of its own (disk DMA only, no system
| calls), so it starts on any Kickstart. It reads track 1 (cylinder 0, second side)
| into chip memory at 0x40000 and jumps there. Position independent: the Kickstart
| decides where the boot block runs.
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001
        .equ    CIAB, 0xBFD000
        .equ    MFMBUF, 0x70000
        .equ    MAIN, 0x40000

        .text
        .ascii  "DOS"
        .byte   0
        .long   0                       | checksum, filled in by the disk builder
        .long   880
boot:
        lea     CUSTOM,%a6
        move.w  #0x7FFF,0x9A(%a6)       | the machine is ours from here
        move.w  #0x7FFF,0x96(%a6)
        move.w  #0x7FFF,0x9C(%a6)
        lea     CIAA,%a0
        lea     CIAB,%a1
        move.b  #0xFF,0x300(%a1)
        move.b  #0xFF,0x100(%a1)
        move.b  #0x7F,0x100(%a1)        | motor on
        move.b  #0x73,0x100(%a1)        | select DF0, second side (/SIDE low)
        move.l  #2000000,%d0
1:      btst    #5,(%a0)                | ready
        beq     2f
        subq.l  #1,%d0
        bne     1b
2:      move.l  #MFMBUF,0x20(%a6)
        move.w  #0x4489,0x7E(%a6)
        move.w  #0x7F00,0x9E(%a6)
        move.w  #0x9500,0x9E(%a6)       | WORDSYNC, MFM precompensation bits
        move.w  #0x8210,0x96(%a6)
        move.w  #0x0002,0x9C(%a6)
        move.w  #0x8000+6900,0x24(%a6)
        move.w  #0x8000+6900,0x24(%a6)
3:      btst    #1,0x1F(%a6)            | DSKBLK
        beq     3b
        move.w  #0x4000,0x24(%a6)
        lea     MFMBUF,%a3
        lea     MFMBUF+2*6900-1100,%a4
4:      cmp.l   %a4,%a3
        bcc     8f
        cmpi.w  #0x4489,(%a3)+
        bne     4b
        cmpi.w  #0x4489,(%a3)
        beq     4b
        move.l  (%a3),%d1
        move.l  4(%a3),%d2
        lsl.l   #1,%d1
        and.l   #0xAAAAAAAA,%d1
        and.l   #0x55555555,%d2
        or.l    %d2,%d1
        move.l  %d1,%d2
        swap    %d2
        cmp.b   #1,%d2                  | track 1 only
        bne     4b
        lsr.w   #8,%d1
        and.w   #0xFF,%d1
        cmp.w   #11,%d1
        bcc     4b
        lea     MAIN,%a2
        mulu    #512,%d1
        add.l   %d1,%a2
        lea     56(%a3),%a0
        move.w  #127,%d3
5:      move.l  (%a0),%d1
        move.l  512(%a0),%d2
        lsl.l   #1,%d1
        and.l   #0xAAAAAAAA,%d1
        and.l   #0x55555555,%d2
        or.l    %d2,%d1
        move.l  %d1,(%a2)+
        addq.l  #4,%a0
        dbra    %d3,5b
        bra     4b
8:      move.b  #0xFF,0x100(%a1)        | motor off
        move.b  #0xF7,0x100(%a1)
        move.b  #0xFF,0x100(%a1)
        jmp     MAIN
