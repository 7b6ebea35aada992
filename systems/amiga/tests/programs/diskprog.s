| Boot-block program of the test disks, run by the test Kickstart at 0x880C with
| %a5 = the Kickstart's track reader; it works on the custom chips through %a6 and
| returns D0 = -1, so the Kickstart takes the machine back. Results at
| 0x480 + 8 * n: 'PASS' or 'FAIL' and a failure number.
|  0 booted; 1 track 2 read (its sector 0 starts with "TRK2"); 2 track 2 written and
|  read back ("WRIT"); 3 DSKBYTR shows the sync bytes; 4 a read without WORDSYNC;
|  5 disk change: after 0x4F0 = 1 the tests swap the disk, the program sees /CHNG,
|  steps and reads the new disk's boot block ("DSK2" at 0x3F0).
| The Kickstart's reader puts a track's sectors at SECTORS.
        .equ    CIAA, 0xBFE001
        .equ    CIAB, 0xBFD000
        .equ    RESULTS, 0x480
        .equ    BOOTBLOCK, 0x8800
        .equ    SECTORS, 0x8C00
        .equ    WRITEBUF, 0x40000
        .equ    SHORTBUF, 0x50000

        .text
start:
        lea     0xDFF000,%a6
        moveq   #0,%d6
        moveq   #0,%d7
        bsr     report
        | 1: step to cylinder 1 and read track 2
        moveq   #1,%d6
        moveq   #1,%d7
        lea     CIAB,%a1
        move.b  #0x75,0x100(%a1)        | direction in
        move.b  #0x74,0x100(%a1)
        move.b  #0x75,0x100(%a1)
        move.b  #0x77,0x100(%a1)
        moveq   #2,%d0
        jsr     (%a5)
        cmpi.l  #0x54524B32,SECTORS     | "TRK2"
        bne     1f
        moveq   #0,%d7
1:      bsr     report
        | 2: write track 2 with "WRIT" at the start of sector 0, read it back
        moveq   #2,%d6
        moveq   #1,%d7
        move.l  #0x57524954,SECTORS
        bsr     encode_track
        move.w  #0x0002,0x9C(%a6)
        move.l  #WRITEBUF,0x20(%a6)
        move.w  #0x8210,0x96(%a6)
        move.w  #0xC000+5984,0x24(%a6)
        move.w  #0xC000+5984,0x24(%a6)
        move.l  #2000000,%d1
2:      move.w  0x1E(%a6),%d0
        btst    #1,%d0
        bne     3f
        subq.l  #1,%d1
        bne     2b
        bra     4f
3:      moveq   #2,%d7
        clr.l   SECTORS
        moveq   #2,%d0
        jsr     (%a5)
        cmpi.l  #0x57524954,SECTORS
        bne     4f
        moveq   #0,%d7
4:      bsr     report
        | 3: DSKBYTR: the sync word's bytes 0x44, 0x89 pass under the head
        moveq   #3,%d6
        moveq   #1,%d7
        move.l  #400000,%d1
        moveq   #0,%d2                  | previous byte
5:      move.w  0x1A(%a6),%d0
        btst    #15,%d0
        beq     6f
        cmp.b   #0x89,%d0
        bne     7f
        cmp.b   #0x44,%d2
        bne     7f
        moveq   #0,%d7
        bra     8f
7:      move.b  %d0,%d2
6:      subq.l  #1,%d1
        bne     5b
8:      bsr     report
        | 4: a read of 64 words without WORDSYNC ends with DSKBLK
        moveq   #4,%d6
        moveq   #1,%d7
        move.w  #0x0400,0x9E(%a6)
        move.w  #0x0002,0x9C(%a6)
        move.l  #SHORTBUF,0x20(%a6)
        move.w  #0x8000+64,0x24(%a6)
        move.w  #0x8000+64,0x24(%a6)
        move.l  #1000000,%d1
9:      move.w  0x1E(%a6),%d0
        btst    #1,%d0
        bne     10f
        subq.l  #1,%d1
        bne     9b
        bra     11f
10:     moveq   #2,%d7
        move.l  0x20(%a6),%d0           | DSKPT is write-only: check the buffer moved on instead
        tst.l   SHORTBUF+124
        beq     11f
        moveq   #0,%d7
11:     move.w  #0x4000,0x24(%a6)
        bsr     report
        | 5: disk change
        moveq   #5,%d6
        moveq   #1,%d7
        move.w  #1,0x4F0
        lea     CIAA,%a0
        lea     CIAB,%a1
        move.l  #20000000,%d1
12:     btst    #2,(%a0)
        beq     13f
        subq.l  #1,%d1
        bne     12b
        bra     15f
13:     moveq   #2,%d7
        move.b  #0x77,0x100(%a1)        | direction out: step back to cylinder 0
        move.b  #0x76,0x100(%a1)
        move.b  #0x77,0x100(%a1)
        btst    #2,(%a0)                | stepping clears the change
        beq     15f
        moveq   #3,%d7
        moveq   #0,%d0
        jsr     (%a5)
        cmpi.l  #0x44534B32,SECTORS+0x3F0       | "DSK2" in the new boot block
        bne     15f
        moveq   #0,%d7
15:     bsr     report
        move.w  #2,0x4F0
        moveq   #-1,%d0
        rts

report:
        lea     RESULTS,%a2
        move.l  %d6,%d0
        lsl.l   #3,%d0
        add.l   %d0,%a2
        tst.l   %d7
        bne     1f
        move.l  #0x50415353,(%a2)+
        clr.l   (%a2)
        rts
1:      move.l  #0x4641494C,(%a2)+
        move.l  %d7,(%a2)
        rts

| the eleven sectors at SECTORS as MFM data bits of track 2 (clock bits and checksums
| left 0: the controller writes what it is given)
encode_track:
        lea     WRITEBUF,%a0
        lea     SECTORS,%a1
        moveq   #0,%d5                  | sector
1:      move.l  #0xAAAAAAAA,(%a0)+
        move.l  #0x44894489,(%a0)+
        move.l  #0xFF020000,%d0         | format, track 2
        move.w  %d5,%d1
        lsl.w   #8,%d1
        or.w    %d1,%d0
        moveq   #11,%d1
        sub.w   %d5,%d1
        or.b    %d1,%d0
        move.l  %d0,%d1
        lsr.l   #1,%d1
        and.l   #0x55555555,%d1
        move.l  %d1,(%a0)+
        and.l   #0x55555555,%d0
        move.l  %d0,(%a0)+
        moveq   #11,%d0                 | label and checksums: 12 longs of 0
2:      clr.l   (%a0)+
        dbra    %d0,2b
        move.l  %a1,%a2
        moveq   #127,%d0
3:      move.l  (%a2)+,%d1
        lsr.l   #1,%d1
        and.l   #0x55555555,%d1
        move.l  %d1,(%a0)+
        dbra    %d0,3b
        move.l  %a1,%a2
        moveq   #127,%d0
4:      move.l  (%a2)+,%d1
        and.l   #0x55555555,%d1
        move.l  %d1,(%a0)+
        dbra    %d0,4b
        lea     512(%a1),%a1
        addq.w  #1,%d5
        cmp.w   #11,%d5
        bne     1b
        rts
