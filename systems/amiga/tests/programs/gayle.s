| Gayle IDE test ROM (256 KiB at 0xF80000), one image for the 68000 and the 68020.
| It drives the drive through Gayle's window and leaves its findings in chip memory
| for the test to check:
|   0x400  'DONE' once every step has run
|   0x404  the Gayle ID assembled from eight reads of 0xDE1000 (bit 7 of each)
|   0x410 + 8 * n  step n: interrupts counted (long), status (byte), error (byte)
|   0x1000 IDENTIFY data, 0x2000 sector 0 (the Rigid Disk Block), 0x3000 READ MULTIPLE
|   of 6 sectors from LBA 2, 0x4000 the 6 sectors written, 0x5000 the same 6 read back
|   through a CHS address.
| Steps: 0 IDENTIFY, 1 READ SECTORS of LBA 0, 2 SET MULTIPLE 4 + READ MULTIPLE 6,
| 3 WRITE MULTIPLE 6 at cylinder 5 head 2 sector 11 (LBA 5,176), 4 READ SECTORS 6 of the
| same by CHS, 5 CHS sector 0 (aborted), 6 LBA two sectors before the end, count 3
| (aborted), 7 SET MULTIPLE 32 (multiple mode off).

        .include "teststart.i"
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001
        .equ    IDE, 0xDA0000
        .equ    DATA, IDE+0x00
        .equ    ERROR, IDE+0x04
        .equ    COUNT, IDE+0x08
        .equ    SECTOR, IDE+0x0C
        .equ    CYLLO, IDE+0x10
        .equ    CYLHI, IDE+0x14
        .equ    DRVHEAD, IDE+0x18
        .equ    STATUS, IDE+0x1C
        .equ    ALTSTATUS, IDE+0x1018
        .equ    GAYLEIRQ, 0xDA9000
        .equ    GAYLEINT, 0xDAA000
        .equ    GAYLEID, 0xDE1000
        .equ    RESULTS, 0x410
        .equ    IRQCOUNT, 0x408

        .text
rom:
        .long   0x0007FF00, start
        .ascii  "vantile gayle test"
        .even

start:
        TEST_START
        clr.l   0x400
        | the ID register: eight reads after a write
        move.b  #0,GAYLEID
        moveq   #0,%d1
        moveq   #7,%d0
2:      move.b  GAYLEID,%d2
        add.b   %d2,%d2                 | bit 7 into X
        addx.b  %d1,%d1
        dbra    %d0,2b
        move.w  %d1,0x404
        | IDE interrupts through Gayle and INTREQ's PORTS bit, level 2
        move.b  #0x80,GAYLEINT
        move.w  #0xC008,0x9A(%a6)
        move.w  #0x2000,%sr

        | 0: IDENTIFY
        moveq   #0,%d7
        bsr     begin
        move.b  #0xA0,DRVHEAD
        move.b  #0xEC,STATUS
        lea     0x1000,%a0
        move.w  #1,%d6
        bsr     readblocks
        bsr     finish

        | 1: READ SECTORS, LBA 0, 1 sector
        moveq   #1,%d7
        bsr     begin
        moveq   #0,%d0
        bsr     setlba
        move.b  #1,COUNT
        move.b  #0x20,STATUS
        lea     0x2000,%a0
        move.w  #1,%d6
        bsr     readblocks
        bsr     finish

        | 2: SET MULTIPLE 4, READ MULTIPLE 6 from LBA 2
        moveq   #2,%d7
        bsr     begin
        move.b  #4,COUNT
        move.b  #0xC6,STATUS
        bsr     waitirq
        clr.l   IRQCOUNT
        moveq   #2,%d0
        bsr     setlba
        move.b  #6,COUNT
        move.b  #0xC4,STATUS
        lea     0x3000,%a0
        move.w  #6,%d6
        bsr     readblocks
        bsr     finish

        | 3: WRITE MULTIPLE 6 sectors of a pattern at LBA 5,176
        moveq   #3,%d7
        lea     0x4000,%a0
        move.w  #6*256-1,%d0
        moveq   #0,%d1
3:      move.w  %d1,%d2
        eor.w   #0xA55A,%d2
        move.w  %d2,(%a0)+
        addq.w  #1,%d1
        dbra    %d0,3b
        bsr     begin
        move.l  #5176,%d0
        bsr     setlba
        move.b  #6,COUNT
        move.b  #0xC5,STATUS
        lea     0x4000,%a0
        move.w  #6*256-1,%d0
4:      btst    #3,ALTSTATUS
        beq     4b
        move.w  (%a0)+,DATA
        dbra    %d0,4b
        bsr     waitirqs2
        bsr     finish

        | 4: READ SECTORS 6 by CHS: cylinder 5, head 2, sector 11
        moveq   #4,%d7
        bsr     begin
        move.b  #0xA2,DRVHEAD
        move.b  #5,CYLLO
        move.b  #0,CYLHI
        move.b  #11,SECTOR
        move.b  #6,COUNT
        move.b  #0x20,STATUS
        lea     0x5000,%a0
        move.w  #6,%d6
        bsr     readblocks
        bsr     finish

        | 5: CHS sector 0 is out of range
        moveq   #5,%d7
        bsr     begin
        move.b  #0xA0,DRVHEAD
        move.b  #0,CYLLO
        move.b  #0,CYLHI
        move.b  #0,SECTOR
        move.b  #1,COUNT
        move.b  #0x20,STATUS
        bsr     waitirq
        bsr     finish

        | 6: LBA, 3 sectors from two before the end (IDENTIFY words 60-61, bytes swapped)
        moveq   #6,%d7
        bsr     begin
        move.w  0x1000+122,%d0
        ror.w   #8,%d0
        swap    %d0
        move.w  0x1000+120,%d0
        ror.w   #8,%d0
        subq.l  #2,%d0
        bsr     setlba
        move.b  #3,COUNT
        move.b  #0x20,STATUS
        bsr     waitirq
        bsr     finish

        | 7: SET MULTIPLE 32 turns multiple mode off
        moveq   #7,%d7
        bsr     begin
        move.b  #32,COUNT
        move.b  #0xC6,STATUS
        bsr     waitirq
        bsr     finish

        move.l  #0x444F4E45,0x400       | 'DONE'
idle:   bra     idle

| d7 = step: clear the interrupt count
begin:  clr.l   IRQCOUNT
        rts

| d0 = LBA (28 bits)
setlba: move.b  %d0,SECTOR
        move.l  %d0,%d1
        lsr.l   #8,%d1
        move.b  %d1,CYLLO
        lsr.l   #8,%d1
        move.b  %d1,CYLHI
        lsr.l   #8,%d1
        and.b   #0x0F,%d1
        or.b    #0xE0,%d1
        move.b  %d1,DRVHEAD
        rts

| a0 = buffer, d6 = sectors: read 256 words per sector whenever the drive asks
readblocks:
        subq.w  #1,%d6
1:      btst    #3,ALTSTATUS
        beq     1b
        move.w  #255,%d0
2:      move.w  DATA,(%a0)+
        dbra    %d0,2b
        dbra    %d6,1b
        rts

waitirq:
        tst.l   IRQCOUNT
        beq     waitirq
        rts
waitirqs2:
        cmp.l   #2,IRQCOUNT
        blo     waitirqs2
        rts

| step d7: interrupts, status and error
finish: move.w  %d7,%d0
        lsl.w   #3,%d0
        lea     RESULTS,%a1
        add.w   %d0,%a1
        move.l  IRQCOUNT,(%a1)+
        move.b  ALTSTATUS,(%a1)+
        move.b  ERROR,(%a1)+
        rts

| Level 2: an IDE interrupt is counted, the drive's line and Gayle's bit cleared.
irq2:   move.l  %d0,-(%sp)
        move.b  GAYLEIRQ,%d0
        btst    #7,%d0
        beq     1f
        move.b  STATUS,%d0
        move.b  #0x7C,GAYLEIRQ
        addq.l  #1,IRQCOUNT
1:      move.w  #0x0008,CUSTOM+0x9C
        move.l  (%sp)+,%d0
        rte

unexpected:
        move.l  #0x4641494C,0x400       | 'FAIL'
        bra     idle

        .org    0x3FFF0
        .ascii  "VANTILE GAYLETST"
