| CDTV test ROM (256 KiB at 0xF80000, for the 68000): drives the CDTV's DMA board and
| CR511B drive the way the CDTV firmware does and leaves its findings in chip memory:
|   0x400  'DONE' once every step has run
|   0x410 + 8 * n  step n: 'PASS' or 'FAIL', then a detail long word
| Steps: 0 the board autoconfigured at 0xE90000 (detail: ISTR read there); 1 the status
| request through the TPI's port B select lines, announced by the status-ready strobe
| (detail: the reply); 2 a DMA of one sector into chip memory ending with ISTR 0x30 and
| one level-2 interrupt (detail: interrupts); 3 a DMA of two sectors that waits between
| them (detail: polls seen paused); 4 battery SRAM and memory card written and read
| back through their mirrors; 5 a play of track 2 with frame strobes and subchannel Q
| (detail: frame strobes in five frames).

        .include "teststart.i"
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001
        .equ    TODA, 0xBFE801
        .equ    BOARD, 0xE90000
        .equ    PASSW, 0x50415353
        .equ    FAILW, 0x4641494C
        .equ    RESULTS, 0x410
        .equ    VARS, 0x300
        .equ    DMAIRQ, VARS+0
        .equ    TPIIRQ, VARS+4
        .equ    ISTRSEEN, VARS+8        | byte: ISTR at the last DMA interrupt
        .equ    TPIBITS, VARS+9         | byte: latched TPI inputs seen
        .equ    BAD, VARS+10
        .equ    FRAMES, VARS+12         | frame strobes (input 1)
        .equ    TPI_B, BOARD+0xB3
        .equ    TPI_C, BOARD+0xB5
        .equ    TPI_DDRB, BOARD+0xB9
        .equ    TPI_MASK, BOARD+0xBB
        .equ    TPI_CR, BOARD+0xBD
        .equ    TPI_AIR, BOARD+0xBF
        .equ    DRIVE, BOARD+0xA1

        .text
rom:
        .long   0x0007FF00, start
        .ascii  "vantile cdtv test"
        .even

start:
        TEST_START
        lea     VARS,%a0
        moveq   #15,%d0
2:      clr.l   (%a0)+
        dbra    %d0,2b
        clr.l   0x400

| 0: autoconfiguration: the DMA board (type 0xC1) takes 0xE90000
        moveq   #0,%d6
        clr.b   BAD
        move.w  0xE80000,%d0
        and.w   #0xF000,%d0
        cmp.w   #0xC000,%d0
        beq     1f
        st      BAD
1:      move.b  #0x90,0xE8004A
        move.b  #0xE0,0xE80048
        cmp.w   #0xFFFF,0xE80000        | no board left in the window
        beq     2f
        st      BAD
2:      moveq   #0,%d7
        move.b  BOARD+0x41,%d7
        cmp.b   #0x01,%d7
        beq     3f
        st      BAD
3:      bsr     result

| the TPI in interrupt mode: input 4 on rising edges, inputs idle, all unmasked;
| port B bits 0 and 1 outputs (drive selected, command channel)
        move.b  #0x09,TPI_CR
        move.b  #0x00,TPI_C
        move.b  #0x1F,TPI_MASK
        move.b  #0x03,TPI_DDRB
        move.b  #0x00,TPI_B
        move.w  #0xC008,0x9A(%a6)
        move.w  #0x2000,%sr

| 1: status request
        moveq   #1,%d6
        clr.b   BAD
        clr.b   TPIBITS
        move.b  #0x81,DRIVE
        moveq   #0x08,%d0
        bsr     waittpi
        moveq   #0,%d7
        move.b  DRIVE,%d7
        cmp.b   #0x41,%d7
        beq     1f
        st      BAD
1:      bsr     result

| 2: one sector by DMA to 0x10000, the drive's strobes masked
        moveq   #2,%d6
        clr.b   BAD
        lea     cmd_read1,%a1
        bsr     command
        bsr     dmasetup
        move.b  #0x04,BOARD+0x82        | 0x400 words
        move.b  #0x01,BOARD+0x85        | to 0x010000
        move.l  DMAIRQ,%d0
        move.b  #0,BOARD+0xE0           | start
        btst    #0,BOARD+0x41           | running: bit 0 clear
        beq     1f
        st      BAD
1:      bsr     waitdma
        move.l  DMAIRQ,%d7
        cmp.l   #1,%d7
        bne     2f
        cmp.l   #0x01434430,0x10000     | 1, "CD0"
        bne     2f
        move.b  ISTRSEEN,%d0
        and.b   #0x30,%d0
        cmp.b   #0x30,%d0
        bne     2f
        cmp.b   #0x08,BOARD+0x86        | address counter 0x010800
        bne     2f
        tst.b   BOARD+0x82
        beq     3f
2:      st      BAD
3:      bsr     result

| 3: two sectors to 0x30000: the transfer waits for the drive between them
        moveq   #3,%d6
        clr.b   BAD
        lea     cmd_read2,%a1
        bsr     command
        bsr     dmasetup
        move.b  #0x08,BOARD+0x82        | 0x800 words
        move.b  #0x03,BOARD+0x85        | to 0x030000
        move.l  DMAIRQ,%d0
        move.b  #0,BOARD+0xE1
        moveq   #0,%d7
        move.b  TODA,%d2
1:      move.b  BOARD+0x82,%d1          | wait for the first sector
        cmp.b   #0x04,%d1
        beq     2f
        move.b  TODA,%d3
        sub.b   %d2,%d3
        cmp.b   #50,%d3
        bcs     1b
        st      BAD
        bra     4f
2:      move.b  BOARD+0x82,%d1          | count the polls while it waits
        cmp.b   #0x04,%d1
        bne     3f
        addq.l  #1,%d7
        cmp.l   #200000,%d7
        bcs     2b
3:      bsr     waitdma
        cmp.l   #0x10,%d7               | it did wait
        bcs     5f
        cmp.l   #0xFF434430,0x30000     | sector 17: the descriptor set terminator
        bne     5f
        cmp.b   #0x10,BOARD+0x86        | address counter 0x031000
        bne     5f
        bra     4f
5:      st      BAD
4:      bsr     result

| 4: SRAM at 0xDC8000 (2 KiB, mirrored) and the memory card at 0xE00000 (256 KiB)
        moveq   #4,%d6
        clr.b   BAD
        lea     0xDC8000,%a0
        lea     0xE00000,%a1
        moveq   #15,%d0
1:      move.b  %d0,(%a0)+
        move.b  %d0,(%a1)
        eor.b   #0xA5,(%a1)+
        dbra    %d0,1b
        move.w  #0xBEEF,0xE3FFFE
        cmp.b   #15,0xDC8800
        bne     2f
        cmp.b   #0x0F^0xA5,0xE40000
        bne     2f
        cmp.w   #0xBEEF,0xE7FFFE
        beq     3f
2:      st      BAD
3:      moveq   #0,%d7
        bsr     result

| 5: play by tracks from track 2; frame strobes on input 1; subchannel Q
        moveq   #5,%d6
        clr.b   BAD
        move.b  #0x00,TPI_B
        move.b  #0x1F,TPI_MASK
        lea     cmd_play,%a1
        bsr     command
        clr.l   FRAMES
        move.b  TODA,%d2
1:      move.b  TODA,%d3
        sub.b   %d2,%d3
        cmp.b   #5,%d3
        bcs     1b
        move.l  FRAMES,%d7
        clr.b   TPIBITS
        lea     cmd_q,%a1
        bsr     command
        moveq   #0x08,%d0
        bsr     waittpi
        move.b  DRIVE,%d0               | 0x11: playing
        move.b  DRIVE,%d1               | 0x10: an audio track
        move.b  DRIVE,%d2               | track 2
        cmp.b   #0x11,%d0
        bne     2f
        cmp.b   #0x10,%d1
        bne     2f
        cmp.b   #0x02,%d2
        bne     2f
        cmp.l   #5,%d7
        bcs     2f
        cmp.l   #10,%d7
        bcs     3f
2:      st      BAD
3:      bsr     result

        move.l  #0x444F4E45,0x400
idle:   stop    #0x2000
        bra     idle

| ---------------------------------------------------------------------------
| Level 2: the DMA board's end of transfer and the TPI's latched strobes.
irq2:   movem.l %d0-%d1,-(%sp)
        move.b  BOARD+0x41,%d0
        move.b  %d0,%d1
        and.b   #0x30,%d1
        beq     1f
        move.b  %d0,ISTRSEEN
        addq.l  #1,DMAIRQ
        move.b  #0,BOARD+0xE4           | clear the board's request
1:      move.b  TPI_AIR,%d0             | read and clear the latch
        beq     2f
        or.b    %d0,TPIBITS
        addq.l  #1,TPIIRQ
        btst    #1,%d0
        beq     2f
        addq.l  #1,FRAMES
2:      move.w  #0x0008,CUSTOM+0x9C
        movem.l (%sp)+,%d0-%d1
        rte

unexpected:
        move.l  #0x58585858,0x400
        stop    #0x2700
        bra     unexpected

| command: the 7 bytes at a1 to the drive on the command channel.
command:
        move.b  #0x00,TPI_B
        moveq   #6,%d0
1:      move.b  (%a1)+,DRIVE
        dbra    %d0,1b
        rts

| dmasetup: strobes masked, data channel, counters cleared, DMA enabled.
dmasetup:
        move.b  #0x00,TPI_MASK
        move.b  #0x01,TPI_B
        lea     BOARD+0x80,%a0
        moveq   #7,%d0
1:      clr.b   (%a0)+
        dbra    %d0,1b
        move.b  #0x10,BOARD+0x43
        rts

| waittpi: until a strobe in d0's bits has been latched, or 50 frames pass.
waittpi:
        movem.l %d2-%d3,-(%sp)
        move.b  TODA,%d2
1:      move.b  TPIBITS,%d3
        and.b   %d0,%d3
        bne     2f
        move.b  TODA,%d3
        sub.b   %d2,%d3
        cmp.b   #50,%d3
        bcs     1b
        st      BAD
2:      movem.l (%sp)+,%d2-%d3
        rts

| waitdma: until DMAIRQ differs from d0, or 50 frames pass.
waitdma:
        movem.l %d2-%d3,-(%sp)
        move.b  TODA,%d2
1:      cmp.l   DMAIRQ,%d0
        bne     2f
        move.b  TODA,%d3
        sub.b   %d2,%d3
        cmp.b   #50,%d3
        bcs     1b
        st      BAD
2:      movem.l (%sp)+,%d2-%d3
        rts

result: lea     RESULTS,%a0
        move.w  %d6,%d0
        lsl.w   #3,%d0
        move.l  #PASSW,(%a0,%d0.w)
        tst.b   BAD
        beq     1f
        move.l  #FAILW,(%a0,%d0.w)
1:      move.l  %d7,4(%a0,%d0.w)
        rts

cmd_read1:
        .byte   0x02, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00
cmd_read2:
        .byte   0x02, 0x00, 0x00, 0x11, 0x00, 0x02, 0x00
cmd_play:
        .byte   0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00
cmd_q:
        .byte   0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
        .even
