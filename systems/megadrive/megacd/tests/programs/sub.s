| The sub-CPU program of the stand-in firmware, linked at program RAM address 0. It
| waits for the main CPU's go, then drives the drive, the data controller and its
| transfers, the graphics unit, the PCM chip, CD audio and the timer, and reports:
| status word 0 ($FF8020) = 0x600D when every check passed, else the failed check's
| number; status word 1 = one bit per passed check; status word 2 = 1 once ready for
| the main CPU's level-2 interrupt. Then it keeps a transfer and a graphics operation
| going with every decoded sector and re-seeks now and then, while CD audio plays.

        .equ    REGS, 0xFF8000
        .equ    MODE, 0xFF8003
        .equ    CDCMODE, 0xFF8004
        .equ    CDCADDR, 0xFF8005
        .equ    CDCDATA, 0xFF8007
        .equ    HOSTDATA, 0xFF8008
        .equ    DMAADDR, 0xFF800A
        .equ    CMD0, 0xFF8010
        .equ    STAT0, 0xFF8020
        .equ    STAT1, 0xFF8022
        .equ    STAT2, 0xFF8024
        .equ    TIMER, 0xFF8031
        .equ    IMASK, 0xFF8033
        .equ    HOCK, 0xFF8037
        .equ    RX0, 0xFF8038
        .equ    TX0, 0xFF8042
        .equ    STAMPSIZE, 0xFF8058
        .equ    PCMREG, 0xFF0001
        .equ    WAVE, 0xFF2001

        .equ    VARS, 0x70000
        .equ    CDDCOUNT, VARS
        .equ    CDCCOUNT, VARS+2
        .equ    TIMERCOUNT, VARS+4
        .equ    GFXCOUNT, VARS+6
        .equ    IFL2COUNT, VARS+8
        .equ    BOOTCOPY, 0x40000       | the boot sector's user data, by transfer
        .equ    LOOPCOPY, 0x50000

        .text
vectors:
        .long   0x0007FF00, start
        .rept   22
        .long   stray
        .endr
        .long   stray                   | spurious
        .long   gfx_int, ifl2_int, timer_int, cdd_int, cdc_int, stray, stray
        .org    0x100

stray:  rte
gfx_int:
        addq.w  #1,GFXCOUNT
        rte
ifl2_int:
        addq.w  #1,IFL2COUNT
        rte
timer_int:
        addq.w  #1,TIMERCOUNT
        rte
cdd_int:
        addq.w  #1,CDDCOUNT
        rte
cdc_int:
        addq.w  #1,CDCCOUNT             | each decoded sector requests again; no ack needed
        rte

| Waits until the word at (a0) differs from d0, or fails after a long while.
wait_change:
        move.l  #400000,%d1
1:      cmp.w   (%a0),%d0
        bne.s   2f
        subq.l  #1,%d1
        bne.s   1b
        bra     fail
2:      rts

| Sends the ten command nibbles at (a0) to the drive.
send:   lea     TX0,%a1
        moveq   #9,%d0
1:      move.b  (%a0)+,(%a1)+
        dbra    %d0,1b
        rts

| Writes d0 to data controller register d1.
cdc_write:
        move.b  %d1,CDCADDR
        move.b  %d0,CDCDATA
        rts

| Starts a transfer of d2 bytes from buffer address d3 to destination d4.
transfer:
        move.b  %d4,CDCMODE
        move.b  #2,CDCADDR
        subq.w  #1,%d2
        move.b  %d2,CDCDATA             | dbc low
        lsr.w   #8,%d2
        move.b  %d2,CDCDATA             | dbc high
        move.b  %d3,CDCDATA             | dac low
        lsr.w   #8,%d3
        move.b  %d3,CDCDATA             | dac high
        move.b  #0,CDCDATA              | register 6: start
        rts

| Waits for the end of a transfer (EDT, bit 15 of $FF8004).
wait_edt:
        move.l  #400000,%d1
1:      btst    #7,CDCMODE
        bne.s   2f
        subq.l  #1,%d1
        bne.s   1b
        bra     fail
2:      rts

passed: bset    %d7,%d6
        move.w  %d6,STAT1
        rts

fail:   move.w  %d7,STAT0
1:      bra.s   1b

start:  move.w  #0x2700,%sr
        moveq   #0,%d6
        lea     VARS,%a0
        moveq   #15,%d0
1:      clr.w   (%a0)+
        dbra    %d0,1b
| go from the main CPU
        lea     CMD0,%a0
        moveq   #0,%d0
        bsr     wait_change
| 1: word RAM was handed over (2M, DMNA 1, RET 0) and the sub CPU can write it
        moveq   #1,%d7
        move.b  MODE,%d0
        andi.b  #7,%d0
        cmpi.b  #2,%d0
        bne     fail
        move.l  #0x12345678,0x080000
        cmpi.l  #0x12345678,0x080000
        bne     fail
        bsr     passed
| 2: the main CPU's level-2 interrupt
        moveq   #2,%d7
        move.b  #0x3E,IMASK             | levels 1-5
        move.w  #0x2000,%sr
        move.w  #1,STAT2
        lea     IFL2COUNT,%a0
        moveq   #0,%d0
        bsr     wait_change
        bsr     passed
| 3: play from 00:02:00; the decoder reports sector 0's header
        moveq   #3,%d7
        move.b  #4,HOCK
        moveq   #0,%d0
        moveq   #15,%d1
        bsr     cdc_write               | reset the data controller
        move.w  #0x84,%d0
        moveq   #10,%d1
        bsr     cdc_write               | decoder and write enable
        move.w  #0x22,%d0
        moveq   #1,%d1
        bsr     cdc_write               | decoder interrupt, data output
        lea     play_0200,%a0
        bsr     send
        lea     CDCCOUNT,%a0
        moveq   #0,%d0
        bsr     wait_change
        lea     pause,%a0               | hold sector 0 in the buffer
        bsr     send
        move.b  #4,CDCADDR
        lea     header,%a0
        moveq   #3,%d1
1:      move.b  CDCDATA,%d0
        cmp.b   (%a0)+,%d0
        bne     fail
        dbra    %d1,1b
        move.b  #8,CDCADDR              | pt: where the header was stored
        moveq   #0,%d5
        move.b  CDCDATA,%d5
        move.b  CDCDATA,%d0
        lsl.w   #8,%d0
        or.w    %d0,%d5
        addq.w  #4,%d5                  | the user data follows the header
        bsr     passed
| 4: host data to the sub CPU: "SEGA"
        moveq   #4,%d7
        moveq   #4,%d2
        move.w  %d5,%d3
        moveq   #3,%d4
        bsr     transfer
        move.w  HOSTDATA,%d0
        swap    %d0
        move.w  HOSTDATA,%d0
        cmpi.l  #0x53454741,%d0
        bne     fail
        bsr     wait_edt
        bsr     passed
| 5: direct memory access into program RAM: the boot sector with its region byte
        moveq   #5,%d7
        move.w  #BOOTCOPY/8,DMAADDR
        move.w  #2048,%d2
        move.w  %d5,%d3
        moveq   #5,%d4
        bsr     transfer
        bsr     wait_edt
        cmpi.l  #0x53454741,BOOTCOPY
        bne     fail
        cmpi.l  #0x44495343,BOOTCOPY+4  | "DISC"
        bne     fail
        cmpi.b  #0x7A,BOOTCOPY+0x20B
        bne     fail
        bsr     passed
| 6: into word RAM at 0x10000
        moveq   #6,%d7
        move.w  #0x10000/8,DMAADDR
        move.w  #2048,%d2
        move.w  %d5,%d3
        moveq   #7,%d4
        bsr     transfer
        bsr     wait_edt
        cmpi.l  #0x53454741,0x090000
        bne     fail
        bsr     passed
| 7: into wave memory at 0x400 of bank 0
        moveq   #7,%d7
        move.b  #0x00,PCMREG+14         | register 7: bank 0, chip off
        move.w  #0x400/4,DMAADDR
        move.w  #16,%d2
        move.w  %d5,%d3
        moveq   #4,%d4
        bsr     transfer
        bsr     wait_edt
        cmpi.b  #0x53,WAVE+0x800        | wave 0x400
        bne     fail
        cmpi.b  #0x41,WAVE+0x806        | wave 0x403
        bne     fail
        bsr     passed
| 8: a graphics operation: a 64 x 64 image of a turned stamp map
        moveq   #8,%d7
        bsr     make_stamps
        bsr     draw
        lea     GFXCOUNT,%a0
        moveq   #0,%d0
        bsr     wait_change
        btst    #7,STAMPSIZE
        bne     fail
        tst.l   0x080000+0x20000+0x100  | somewhere inside the image
        beq     fail
        bsr     passed
| 9: a PCM tone: a 64-byte sine loop, channel 0
        moveq   #9,%d7
        lea     sine,%a0
        lea     WAVE,%a1
        moveq   #63,%d0
1:      move.b  (%a0)+,(%a1)
        addq.l  #2,%a1
        dbra    %d0,1b
        move.b  #0xFF,(%a1)             | loop marker at 0x40
        move.b  #0xC0,PCMREG+14         | chip on, channel 0
        move.b  #0x80,PCMREG            | envelope
        move.b  #0x33,PCMREG+2          | pan
        move.b  #0x00,PCMREG+4          | step 0x0800: one byte a sample
        move.b  #0x08,PCMREG+6
        move.b  #0x00,PCMREG+8          | loop at 0
        move.b  #0x00,PCMREG+10
        move.b  #0x00,PCMREG+12         | start 0
        move.b  #0xFE,PCMREG+16         | channel 0 on
        move.b  0xFF0021,%d0            | channel 0's position, low byte
        move.w  #2000,%d1
1:      dbra    %d1,1b
        cmp.b   0xFF0021,%d0
        beq     fail
        bsr     passed
| 10: CD audio: play track 2 from 00:02:40 and see the drive report playing
        moveq   #10,%d7
        lea     play_0240,%a0
        bsr     send
        move.l  #400000,%d1
1:      cmpi.b  #1,RX0
        beq.s   2f
        subq.l  #1,%d1
        bne.s   1b
        bra     fail
2:      bsr     passed
| 11: the timer: three level-3 interrupts
        moveq   #11,%d7
        move.b  #0x3E,IMASK            
        move.b  #100,TIMER
        move.l  #400000,%d1
1:      cmpi.w  #3,TIMERCOUNT
        bcc.s   2f
        subq.l  #1,%d1
        bne.s   1b
        bra     fail
2:      move.b  #0,TIMER
        bsr     passed
| All passed: word RAM back to the main CPU, then keep the board busy.
        move.b  #0x01,MODE
        move.w  #0x600D,STAT0
        moveq   #0,%d7                  | sectors seen
busy:   lea     CDCCOUNT,%a0
        move.w  (%a0),%d0
        bsr     wait_change
        move.b  #8,CDCADDR
        moveq   #0,%d3
        move.b  CDCDATA,%d3
        move.b  CDCDATA,%d0
        lsl.w   #8,%d0
        or.w    %d0,%d3
        move.w  #LOOPCOPY/8,DMAADDR
        move.w  #2048,%d2
        moveq   #5,%d4
        bsr     transfer
        bsr     draw
        addq.w  #1,%d7
        move.w  %d7,STAT2
        andi.w  #63,%d7
        bne.s   busy
        lea     play_0240,%a0           | re-seek now and then
        bsr     send
        bra.s   busy

| Stamp 1: dots (row + column / 2) AND 15; a 256-dot map at 0x08000 of 16-dot
| stamps, every entry stamp 1 with rotation by its column.
make_stamps:
        lea     0x080000+128,%a0
        moveq   #0,%d2                  | column pair
3:      moveq   #0,%d1                  | row
2:      moveq   #0,%d0
        moveq   #3,%d3                  | four bytes a row in a column of 8 dots
1:      move.w  %d1,%d4
        add.w   %d2,%d4
        add.w   %d3,%d4
        andi.w  #15,%d4
        move.b  %d4,%d0
        lsl.b   #4,%d0
        or.b    %d4,%d0
        move.b  %d0,(%a0)+
        dbra    %d3,1b
        addq.w  #1,%d1
        cmpi.w  #16,%d1
        bne.s   2b
        addq.w  #1,%d2
        cmpi.w  #2,%d2
        bne.s   3b
        lea     0x080000+0x8000,%a0
        move.w  #255,%d0
1:      move.w  %d0,%d1
        andi.w  #3,%d1
        ror.w   #3,%d1                  | rotation into bits 14-13
        ori.w   #1,%d1
        move.w  %d1,(%a0)+
        dbra    %d0,1b
| Trace table at 0x30000: line y starts at (y * 2, y) and steps (1, 1/4) dots.
        lea     0x080000+0x30000,%a0
        moveq   #0,%d0
1:      move.w  %d0,%d1
        lsl.w   #4,%d1
        move.w  %d1,(%a0)+              | X start: 2y dots, 3 fraction bits
        move.w  %d0,%d1
        lsl.w   #3,%d1
        move.w  %d1,(%a0)+              | Y start: y dots
        move.w  #0x0800,(%a0)+
        move.w  #0x0200,(%a0)+
        addq.w  #1,%d0
        cmpi.w  #64,%d0
        bne.s   1b
        rts

draw:   move.w  #0x0000,STAMPSIZE       | 16-dot stamps, 256-dot map
        move.w  #0x8000/4,0xFF805A
        move.w  #7,0xFF805C             | 8 cells high
        move.w  #0x20000/4,0xFF805E
        move.w  #0,0xFF8060
        move.w  #64,0xFF8062
        move.w  #64,0xFF8064
        move.w  #0x30000/4,0xFF8066     | start
        rts

play_0200:
        .byte   3,0,0,0,0,2,0,0,0,0xA
play_0240:
        .byte   3,0,0,0,0,2,4,0,0,0x6
pause:  .byte   6,0,0,0,0,0,0,0,0,0x9
header: .byte   0x00,0x02,0x00,0x01
| One cycle of a sine in sign and magnitude, 64 bytes.
sine:   .byte   0x80,0x8C,0x98,0xA4,0xB0,0xBA,0xC4,0xCD,0xD5,0xDD,0xE3,0xE9,0xEE,0xF2,0xF4,0xF6
        .byte   0xF6,0xF6,0xF4,0xF2,0xEE,0xE9,0xE3,0xDD,0xD5,0xCD,0xC4,0xBA,0xB0,0xA4,0x98,0x8C
        .byte   0x80,0x0C,0x18,0x24,0x30,0x3A,0x44,0x4D,0x55,0x5D,0x63,0x69,0x6E,0x72,0x74,0x76
        .byte   0x76,0x76,0x74,0x72,0x6E,0x69,0x63,0x5D,0x55,0x4D,0x44,0x3A,0x30,0x24,0x18,0x0C
        .align  2
