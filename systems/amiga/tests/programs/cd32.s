| CD32 test ROM (256 KiB at 0xF80000, for the 68020): drives Akiko the way the CD32
| firmware does, through the command and response rings in chip memory, its level-2
| interrupt and the NVRAM port, and leaves its findings in chip memory:
|   0x400  'DONE' once every step has run
|   0x410 + 8 * n  step n: 'PASS' or 'FAIL', then a detail long word
| Steps: 0 Akiko's ID; 1 two commands in one ring write with their replies and
| checksums; 2 a data read of two sectors at double speed into slots 0 and 1 (detail:
| frames it took, spin-up included); 3 the "or" request resuming into slot 2 (detail:
| frames); 4 the TOC after a seek, up to track 2 (its start must be the patched one);
| 5 an audio play of 10 sectors with its start and end messages (detail: CD frame
| interrupts); 6 subcode Q during a play; 7 chunky to planar; 8 two EEPROM bytes
| written and read back over the NVRAM port.
| The test patches ROM offset 0x10 with track 2's start and 0x14 with its start plus
| 10 sectors, both as BCD 00MMSSFF.

        .include "teststart.i"
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001
        .equ    TODA, 0xBFE801
        .equ    AKIKO, 0xB80000
        .equ    RING, 0x10000
        .equ    SLOTS, 0x20000
        .equ    PASSW, 0x50415353
        .equ    FAILW, 0x4641494C
        .equ    RESULTS, 0x410
        .equ    VARS, 0x300
        .equ    CMDEND, VARS+0          | byte: next free command ring offset
        .equ    RESP, VARS+1            | byte: next response to look at
        .equ    RESPIRQ, VARS+4         | response interrupts
        .equ    DMAIRQ, VARS+8          | data DMA interrupts
        .equ    FRAMEIRQ, VARS+12       | CD frame interrupts
        .equ    BAD, VARS+16            | set by a mismatch in the current step

        .text
rom:
        .long   0x0007FF00, start
        .long   0, 0
track2: .long   0                       | patched: BCD start of track 2
track2e:.long   0                       | patched: that plus 10 sectors
        .ascii  "vantile cd32 test"
        .even

start:
        TEST_START
        lea     VARS,%a0
        moveq   #31,%d0
2:      clr.l   (%a0)+
        dbra    %d0,2b
        clr.l   0x400
        lea     cmd_play_rom,%a0
        lea     cmd_play,%a1
        moveq   #12,%d0
3:      move.b  (%a0)+,(%a1)+
        dbra    %d0,3b
        move.l  #RING,AKIKO+0x14
        move.l  #SLOTS,AKIKO+0x10
        move.l  #0x94000000,AKIKO+0x08  | frames, responses and DMA ends interrupt
        move.w  #0xC008,0x9A(%a6)       | INTENA: master and PORTS
        move.w  #0x2000,%sr

| 0: identity
        moveq   #0,%d6
        moveq   #0,%d7
        move.w  AKIKO+2,%d7
        cmp.w   #0xCAFE,%d7
        bsr     result_eq

| 1: pause and resume with nothing playing: two replies from one ring write
        moveq   #1,%d6
        clr.l   BAD
        move.l  RESPIRQ,%d0
        lea     cmd_pause_resume,%a1
        moveq   #4,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        lea     exp_pause_resume,%a1
        moveq   #6,%d1
        bsr     expect
        move.l  RESPIRQ,%d7
        bsr     result_bad

| 2: data read at double speed into slots 0 and 1, the first after power-on
        moveq   #2,%d6
        clr.l   BAD
        move.l  RESPIRQ,%d0
        lea     cmd_read,%a1
        moveq   #13,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        lea     exp_read,%a1
        moveq   #3,%d1
        bsr     expect
        move.l  DMAIRQ,%d0
        move.b  TODA,%d5
        move.l  #0x00030000,AKIKO+0x20
        move.l  #0x04000000,AKIKO+0x24
        lea     DMAIRQ,%a0
        bsr     waitchange
        moveq   #0,%d7
        move.b  TODA,%d7
        sub.b   %d5,%d7
        cmp.l   #0x01434430,SLOTS+0x10  | 1, "CD0"
        bne     3f
        cmp.b   #1,SLOTS+0x1003
        bne     3f
        cmp.b   #0x16,SLOTS+0x0E        | 00:02:16
        bne     3f
        cmp.w   #20,%d7
        bcs     3f
        cmp.w   #27,%d7
        bcc     3f
        bra     4f
3:      st      BAD
4:      bsr     result_bad

| 3: the "or" request resumes with the third sector in slot 2, without a seek
        moveq   #3,%d6
        clr.l   BAD
        move.l  DMAIRQ,%d0
        move.b  TODA,%d5
        move.l  #0x00040000,AKIKO+0x20
        lea     DMAIRQ,%a0
        bsr     waitchange
        moveq   #0,%d7
        move.b  TODA,%d7
        sub.b   %d5,%d7
        cmp.b   #2,SLOTS+0x2003
        bne     3f
        cmp.w   #2,%d7
        bcs     4f
3:      st      BAD
4:      bsr     result_bad

| 4: seek to the start, then TOC entries until track 2's: 0xA2 comes first
        moveq   #4,%d6
        clr.l   BAD
        move.l  RESPIRQ,%d0
        lea     cmd_seek,%a1
        moveq   #13,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        lea     exp_seek,%a1
        moveq   #3,%d1
        bsr     expect
        moveq   #0,%d4                  | entries read
        moveq   #0,%d7
5:      addq.w  #1,%d4
        cmp.w   #6,%d4
        bhi     3f
        move.l  RESPIRQ,%d0
        lea     cmd_toc,%a1
        moveq   #3,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        bsr     respptr                 | a0 = this reply; RESP moves on by 16
        add.b   #16,RESP
        cmp.b   #0x06,(%a0)
        bne     3f
        cmp.w   #1,%d4
        bne     6f
        cmp.b   #0xA2,5(%a0)            | the lead-out entry first
        bne     3f
6:      cmp.b   #0x02,5(%a0)
        bne     5b
        moveq   #0,%d7                  | 00 MM SS FF of track 2's entry
        move.b  10(%a0),%d7
        lsl.l   #8,%d7
        move.b  11(%a0),%d7
        lsl.l   #8,%d7
        move.b  12(%a0),%d7
        cmp.l   track2,%d7
        beq     4f
3:      st      BAD
4:      bsr     result_bad

| 5: play 10 sectors of track 2: start messages, CD frame interrupts, end message
        moveq   #5,%d6
        clr.l   BAD
        lea     cmd_play,%a1
        move.l  track2,%d0
        move.b  %d0,3(%a1)
        lsr.l   #8,%d0
        move.b  %d0,2(%a1)
        lsr.l   #8,%d0
        move.b  %d0,1(%a1)
        move.l  track2e,%d0
        move.b  %d0,6(%a1)
        lsr.l   #8,%d0
        move.b  %d0,5(%a1)
        lsr.l   #8,%d0
        move.b  %d0,4(%a1)
        clr.l   FRAMEIRQ
        move.l  RESPIRQ,%d0
        moveq   #13,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        lea     exp_play,%a1
        moveq   #6,%d1
        bsr     expect
        move.l  RESPIRQ,%d0
        lea     RESPIRQ,%a0
        bsr     waitchange              | the end message
        lea     exp_end,%a1
        moveq   #3,%d1
        bsr     expect
        move.l  FRAMEIRQ,%d7
        cmp.l   #9,%d7
        bcs     3f
        cmp.l   #12,%d7
        bcs     4f
3:      st      BAD
4:      bsr     result_bad

| 6: subcode Q while track 2 plays
        moveq   #6,%d6
        clr.l   BAD
        lea     cmd_play,%a1
        move.b  #0x04,10(%a1)
        move.b  #0x01,4(%a1)            | to 01:MM..: long enough
        move.l  RESPIRQ,%d0
        moveq   #13,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        add.b   #6,RESP
        move.b  TODA,%d5
7:      move.b  TODA,%d7
        sub.b   %d5,%d7
        cmp.b   #3,%d7
        bcs     7b
        move.l  RESPIRQ,%d0
        lea     cmd_q,%a1
        moveq   #2,%d1
        bsr     send
        lea     RESPIRQ,%a0
        bsr     waitchange
        bsr     respptr
        add.b   #16,RESP
        moveq   #0,%d7
        move.b  8(%a0),%d7              | frames into the track
        cmp.b   #0x06,(%a0)
        bne     3f
        tst.b   1(%a0)                  | status 0
        bne     3f
        cmp.b   #0x01,3(%a0)            | an audio track
        bne     3f
        cmp.b   #0x02,4(%a0)            | track 2
        bne     3f
        tst.b   8(%a0)                  | some frames into it
        bne     4f
3:      st      BAD
4:      bsr     result_bad

| 7: chunky to planar: pixel 0 = 0xFF sets bit 31 of every plane
        moveq   #7,%d6
        clr.l   BAD
        lea     AKIKO+0x38,%a0
        move.l  #0xFF000000,(%a0)
        moveq   #6,%d0
1:      clr.l   (%a0)
        dbra    %d0,1b
        moveq   #7,%d0
2:      move.l  (%a0),%d7
        cmp.l   #0x80000000,%d7
        beq     3f
        st      BAD
3:      dbra    %d0,2b
        bsr     result_bad

| 8: EEPROM: write 0x12 0x34 at block 1 address 0x20, then read them back
        moveq   #8,%d6
        clr.l   BAD
        bsr     i2c_stop
        bsr     i2c_start
        move.b  #0xA2,%d0
        bsr     i2c_write
        move.b  #0x20,%d0
        bsr     i2c_write
        move.b  #0x12,%d0
        bsr     i2c_write
        move.b  #0x34,%d0
        bsr     i2c_write
        bsr     i2c_stop
        bsr     i2c_start
        move.b  #0xA2,%d0
        bsr     i2c_write
        move.b  #0x20,%d0
        bsr     i2c_write
        bsr     i2c_start
        move.b  #0xA3,%d0
        bsr     i2c_write
        moveq   #1,%d1
        bsr     i2c_read
        move.b  %d0,%d7
        lsl.w   #8,%d7
        moveq   #0,%d1
        bsr     i2c_read
        move.b  %d0,%d7
        bsr     i2c_stop
        cmp.w   #0x1234,%d7
        beq     4f
        st      BAD
4:      bsr     result_bad

        move.l  #0x444F4E45,0x400       | 'DONE'
idle:   stop    #0x2000
        bra     idle

| ---------------------------------------------------------------------------
| The level-2 handler: counts Akiko's interrupts and clears the bits it served.
irq2:   movem.l %d0-%d1,-(%sp)
        move.l  AKIKO+0x04,%d0
        and.l   AKIKO+0x08,%d0
        btst    #31,%d0
        beq     1f
        addq.l  #1,FRAMEIRQ
1:      btst    #28,%d0
        beq     2f
        addq.l  #1,RESPIRQ
2:      btst    #26,%d0
        beq     3f
        addq.l  #1,DMAIRQ
3:      move.l  AKIKO+0x04,%d1
        not.l   %d0
        and.l   %d0,%d1
        move.l  %d1,AKIKO+0x04
        move.w  #0x0008,CUSTOM+0x9C
        movem.l (%sp)+,%d0-%d1
        rte

unexpected:
        move.l  #0x58585858,0x400
        stop    #0x2700
        bra     unexpected

| send: d1 bytes from a1 into the command ring, then the new end index to 0xB8001C.
send:   movem.l %d0-%d2/%a2,-(%sp)
        lea     RING+0x200,%a2
        moveq   #0,%d2
        move.b  CMDEND,%d2
        subq.w  #1,%d1
1:      move.b  (%a1)+,(%a2,%d2.w)
        addq.b  #1,%d2
        dbra    %d1,1b
        move.b  %d2,CMDEND
        swap    %d2
        move.l  %d2,AKIKO+0x1C
        movem.l (%sp)+,%d0-%d2/%a2
        rts

| waitchange: until the long at a0 differs from d0, or 100 frames pass.
waitchange:
        movem.l %d1-%d2,-(%sp)
        move.b  TODA,%d1
1:      cmp.l   (%a0),%d0
        bne     2f
        move.b  TODA,%d2
        sub.b   %d1,%d2
        cmp.b   #100,%d2
        bcs     1b
        st      BAD
2:      movem.l (%sp)+,%d1-%d2
        rts

| respptr: a0 = the response ring at RESP.
respptr:
        moveq   #0,%d1
        move.b  RESP,%d1
        lea     RING,%a0
        add.l   %d1,%a0
        rts

| expect: the next d1 response bytes must equal those at a1; RESP moves past them.
expect: movem.l %d0-%d1/%a0,-(%sp)
        move.w  %d1,%d0
        bsr     respptr
        add.b   %d0,RESP
        subq.w  #1,%d0
1:      cmpm.b  (%a1)+,(%a0)+
        beq     2f
        st      BAD
2:      dbra    %d0,1b
        movem.l (%sp)+,%d0-%d1/%a0
        rts

result_eq:
        bne     result_fail
        bra     result_pass
result_bad:
        tst.b   BAD
        bne     result_fail
result_pass:
        lea     RESULTS,%a0
        move.l  #PASSW,(%a0,%d6.w*8)
        move.l  %d7,4(%a0,%d6.w*8)
        rts
result_fail:
        lea     RESULTS,%a0
        move.l  #FAILW,(%a0,%d6.w*8)
        move.l  %d7,4(%a0,%d6.w*8)
        rts

| ---------------------------------------------------------------------------
| I2C over the NVRAM port: bit 31 clock, bit 30 data, bits 15 and 14 their directions.
| A high data line is released (input) so the EEPROM can pull it down.
| lines: d0 bit 1 = clock, bit 0 = data.
lines:  movem.l %d1,-(%sp)
        move.l  #0x8000,%d1
        btst    #1,%d0
        beq     1f
        or.l    #0x80000000,%d1
1:      btst    #0,%d0
        bne     2f
        or.l    #0x4000,%d1
2:      move.l  %d1,AKIKO+0x30
        movem.l (%sp)+,%d1
        rts

i2c_start:
        moveq   #3,%d0
        bsr     lines
        moveq   #2,%d0
        bsr     lines
        moveq   #0,%d0
        bra     lines
i2c_stop:
        moveq   #0,%d0
        bsr     lines
        moveq   #2,%d0
        bsr     lines
        moveq   #3,%d0
        bra     lines
| i2c_write: the byte in d0, most significant bit first; a missing acknowledge sets BAD.
i2c_write:
        movem.l %d1-%d3,-(%sp)
        move.b  %d0,%d2
        moveq   #7,%d3
1:      moveq   #0,%d0
        btst    %d3,%d2
        beq     2f
        moveq   #1,%d0
2:      bsr     lines
        bset    #1,%d0
        bsr     lines
        bclr    #1,%d0
        bsr     lines
        dbra    %d3,1b
        moveq   #1,%d0
        bsr     lines
        moveq   #3,%d0
        bsr     lines
        btst    #6,AKIKO+0x30           | data line (bit 30)
        beq     3f
        st      BAD
3:      moveq   #1,%d0
        bsr     lines
        movem.l (%sp)+,%d1-%d3
        rts
| i2c_read: a byte into d0; d1 = 1 acknowledges it, 0 ends the read.
i2c_read:
        movem.l %d2-%d3,-(%sp)
        moveq   #0,%d2
        moveq   #7,%d3
1:      moveq   #1,%d0
        bsr     lines
        moveq   #3,%d0
        bsr     lines
        add.b   %d2,%d2
        btst    #6,AKIKO+0x30
        beq     2f
        addq.b  #1,%d2
2:      moveq   #1,%d0
        bsr     lines
        dbra    %d3,1b
        moveq   #0,%d0
        tst.b   %d1
        bne     3f
        moveq   #1,%d0
3:      bsr     lines
        bset    #1,%d0
        bsr     lines
        bclr    #1,%d0
        bsr     lines
        moveq   #1,%d0
        bsr     lines
        move.b  %d2,%d0
        movem.l (%sp)+,%d2-%d3
        rts

| ---------------------------------------------------------------------------
cmd_pause_resume:
        .byte   0x02, 0x00, 0x03, 0x00
exp_pause_resume:
        .byte   0x02, 0x00, 0xFD, 0x03, 0x00, 0xFC
cmd_read:                               | 00:02:16 (LBA 16) to 00:02:32, data, double speed
        .byte   0x04, 0x00, 0x02, 0x16, 0x00, 0x02, 0x32, 0x80, 0x40, 0x00, 0x00, 0x00, 0x00
exp_read:
        .byte   0x04, 0x02, 0xF9
cmd_seek:
        .byte   0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
exp_seek:
        .byte   0x04, 0x00, 0xFB
cmd_toc:
        .byte   0x05, 0x00, 0x00
exp_play:
        .byte   0x04, 0x42, 0xB9, 0x04, 0x0B, 0xF0
exp_end:
        .byte   0x04, 0x01, 0xFA
cmd_q:
        .byte   0x06, 0x00
        .even
        .text
        .even
cmd_play_rom:
        .byte   0x04, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00
        .even
        .equ    cmd_play, 0x380         | copied to chip memory: the program patches it
