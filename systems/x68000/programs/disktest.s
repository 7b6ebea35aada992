| Disk test programs, booted by the stand-in IPL from the disk images the tests build.
| The boot sector (loaded at 0x2000) reads the rest of the first track by DMA channel 0
| to 0x2400, then runs the test named by the word at offset 4, which the tests patch.
| The word at offset 6 is the ADPCM test's sound setting: the 8255 port C value (rate,
| pan) above, the FM chip's register 0x1B (CT2: the 4 MHz clock) below.
| Each test leaves PASSWORD = "PASS" when everything it checked held, or "FA" and a
| step number; DETAIL holds the controller's last result bytes.
|
|   1  READ DATA by DMA: C 0 H 1 R 1-2, checked against the pattern (byte i of R = i ^ R)
|   2  READ DATA by polling (non-DMA mode): C 0 H 1 R 3
|   3  SEEK 1, WRITE DATA by DMA to C 1 H 0 R 1, read back by DMA
|   4  SEEK 1, WRITE DATA by polling to C 1 H 0 R 2
|   5  SEEK 2, FORMAT TRACK (IDs by DMA, R interleaved, filler 0xE5), READ ID, READ DATA
|   6  media interrupt of drive 1: waits for it, then reads C 0 H 0 R 1 of the new disk
|   7  joysticks through the 8255: released, up on port A, then A on port B
|   8  SRAM behind the key of the system port
|   9  FM notes keyed on timer A's interrupt (GPIP 3 of the MFP)
|  10  ADPCM played by DMA channel 3, 4,096 bytes at the rate and pan of offset 6
    .include "x68k.inc"
    .equ PASSWORD,  0x1A00              | long
    .equ PROGRESS,  0x1A04              | word: the step a test has reached
    .equ TICKS,     0x1A06              | word: interrupts counted
    .equ DETAIL,    0x1A08              | 8 bytes: last result
    .equ BUF,       0x10000
    .equ BUF2,      0x14000
    .equ PASS,      0x50415353
    .equ WAITING,   0x57414954          | "WAIT": ready for the test's next move
    .text
boot:
    bra.w   load                        | boot sectors start with a branch
selector:
    .word   0
sound:
    .word   0x0900                      | 15.6 kHz, right only
load:
    move.w  #0x2700,%sr
    lea     0x1F00,%sp
    move.b  #0x00,IOC_ST                | no I/O controller interrupts
    move.l  #0x2400,%d0
    move.w  #7168,%d1
    bsr     dma_in
    lea     read_rest(%pc),%a0
    bsr     command
    bsr     results
    move.w  selector(%pc),%d0
    add.w   %d0,%d0
    move.w  tests(%pc,%d0.w),%d0
    jmp     tests(%pc,%d0.w)
tests:
    .word   fail-tests, t_dma_read-tests, t_poll_read-tests, t_dma_write-tests, t_poll_write-tests
    .word   t_format-tests, t_change-tests, t_joystick-tests, t_sram-tests, t_fm-tests, t_adpcm-tests
read_rest:
    .byte   9, 0x46, 0x00, 0, 0, 2, 3, 8, 0x1B, 0xFF
    .even

| Channel 0 from the controller (dma_in) or to it (dma_out): %d0 address, %d1 bytes.
dma_in:
    move.b  #0x82,%d2                   | device to memory, bytes, request by the device
    bra.s   1f
dma_out:
    move.b  #0x02,%d2
1:  move.b  #0xFF,DMA0_CSR
    move.b  #0x80,DMA0_DCR
    move.b  %d2,DMA0_OCR
    move.b  #0x04,DMA0_SCR
    move.w  %d1,DMA0_MTC
    move.l  %d0,DMA0_MAR
    move.l  #FDC_DATA,DMA0_DAR
    move.b  #0x80,DMA0_CCR              | start; the block's end is the terminal count
    rts

| The command at %a0 (a count byte, then the bytes) once the controller takes each.
command:
    moveq   #0,%d2
    move.b  (%a0)+,%d2
    subq.w  #1,%d2
1:  move.b  FDC_ST,%d1
    andi.b  #0xC0,%d1
    cmpi.b  #0x80,%d1
    bne.s   1b
    move.b  (%a0)+,FDC_DATA
    dbra    %d2,1b
    rts

| Waits for the result phase and reads it into DETAIL; %d0 = ST0 (first byte).
results:
    lea     (DETAIL).w,%a1
    clr.l   (%a1)
    clr.l   4(%a1)
1:  move.b  FDC_ST,%d1
    andi.b  #0xD0,%d1
    cmpi.b  #0xD0,%d1
    bne.s   1b
2:  move.b  FDC_DATA,(%a1)+
    moveq   #50,%d1                     | the next byte shows within a few microseconds
3:  move.b  FDC_ST,%d2
    andi.b  #0xD0,%d2
    cmpi.b  #0xD0,%d2
    beq.s   2b
    dbra    %d1,3b
    move.b  (DETAIL).w,%d0
    rts
    .org 1024                           | what the loader runs fits the boot sector

| SEEK unit 0 to cylinder %d0, then SENSE INTERRUPT STATUS until its end shows.
seek:
    lea     seek_cmd(%pc),%a0
    move.b  %d0,3(%a0)
    move.b  %d0,-(%sp)
    bsr     command
1:  lea     sense_cmd(%pc),%a0
    bsr     command
    bsr     results
    cmpi.b  #0x80,%d0                   | nothing to report yet
    beq.s   1b
    btst    #5,%d0                      | a ready change, not the seek's end
    beq.s   1b
    move.b  (DETAIL+1).w,%d0
    cmp.b   (%sp)+,%d0
    bne     fail
    rts
seek_cmd:
    .byte   3, 0x0F, 0x00, 0
sense_cmd:
    .byte   1, 0x08
specify_pio:
    .byte   3, 0x03, 0xDF, 0x03         | SPECIFY: non-DMA mode
    .even

| Fills 1,024 bytes at %a0 with the pattern of sector %d4 (byte i = i ^ R).
fill:
    move.w  #1023,%d3
    moveq   #0,%d6
1:  move.b  %d6,%d7
    eor.b   %d4,%d7
    move.b  %d7,(%a0)+
    addq.b  #1,%d6
    dbra    %d3,1b
    rts
| Checks %d5 sectors at %a0 against the pattern from sector %d4: Z set when all match.
check:
    subq.w  #1,%d5
2:  move.w  #1023,%d3
    moveq   #0,%d6
1:  move.b  %d6,%d7
    eor.b   %d4,%d7
    cmp.b   (%a0)+,%d7
    bne.s   3f
    addq.b  #1,%d6
    dbra    %d3,1b
    addq.b  #1,%d4
    dbra    %d5,2b
    moveq   #0,%d0
3:  rts

pass:
    move.l  #PASS,(PASSWORD).w
    bra.s   idle
fail:                                   | the step in PROGRESS
    move.w  (PROGRESS).w,%d0
    ori.l   #0x46410000,%d0
    move.l  %d0,(PASSWORD).w
idle:
    move.w  #0x2700,%sr
    bra.s   idle
step:                                   | the next step number
    addq.w  #1,(PROGRESS).w
    rts

| ---- 1: READ DATA by DMA
t_dma_read:
    bsr     step
    move.l  #BUF,%d0
    move.w  #2048,%d1
    bsr     dma_in
    lea     read_h1(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0                   | normal termination at the terminal count
    bne     fail
    bsr     step
    cmpi.b  #1,(DETAIL+3).w             | C moved on past EOT
    bne     fail
    bsr     step
    lea     BUF,%a0
    moveq   #1,%d4
    moveq   #2,%d5
    bsr     check
    bne     fail
    bra     pass
read_h1:
    .byte   9, 0x46, 0x04, 0, 1, 1, 3, 2, 0x1B, 0xFF
    .even

| ---- 2: READ DATA by polling: each byte as the status shows it; no terminal count,
| so the command ends at EOT with "end of cylinder".
t_poll_read:
    bsr     step
    lea     specify_pio(%pc),%a0
    bsr     command
    lea     read_h1_r3(%pc),%a0
    bsr     command
    lea     BUF,%a1
    lea     FDC_ST,%a2
    lea     FDC_DATA,%a3
1:  move.b  (%a2),%d1
    bpl.s   1b                          | no request yet
    btst    #5,%d1
    beq.s   2f                          | the result phase
    move.b  (%a3),(%a1)+
    bra.s   1b
2:  move.l  %a1,%d7
    bsr     results
    bsr     step
    andi.b  #0xC0,%d0
    cmpi.b  #0x40,%d0
    bne     fail
    cmpi.b  #0x80,(DETAIL+1).w
    bne     fail
    bsr     step
    cmpi.l  #BUF+1024,%d7
    bne     fail
    bsr     step
    lea     BUF,%a0
    moveq   #3,%d4
    moveq   #1,%d5
    bsr     check
    bne     fail
    bra     pass
read_h1_r3:
    .byte   9, 0x46, 0x04, 0, 1, 3, 3, 3, 0x1B, 0xFF
    .even

| ---- 3: WRITE DATA by DMA, read back by DMA
t_dma_write:
    bsr     step
    moveq   #1,%d0
    bsr     seek
    bsr     step
    lea     BUF,%a0
    moveq   #0x31,%d4
    bsr     fill
    move.l  #BUF,%d0
    move.w  #1024,%d1
    bsr     dma_out
    lea     write_c1r1(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    bsr     step
    move.l  #BUF2,%d0
    move.w  #1024,%d1
    bsr     dma_in
    lea     read_c1r1(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    bsr     step
    lea     BUF2,%a0
    moveq   #0x31,%d4
    moveq   #1,%d5
    bsr     check
    bne     fail
    bra     pass
write_c1r1:
    .byte   9, 0x45, 0x00, 1, 0, 1, 3, 1, 0x1B, 0xFF
read_c1r1:
    .byte   9, 0x46, 0x00, 1, 0, 1, 3, 1, 0x1B, 0xFF
    .even

| ---- 4: WRITE DATA by polling
t_poll_write:
    bsr     step
    moveq   #1,%d0
    bsr     seek
    bsr     step
    lea     BUF,%a0
    moveq   #0x42,%d4
    bsr     fill
    lea     specify_pio(%pc),%a0
    bsr     command
    lea     write_c1r2(%pc),%a0
    bsr     command
    lea     BUF,%a1
    lea     FDC_ST,%a2
    lea     FDC_DATA,%a3
1:  move.b  (%a2),%d1
    bpl.s   1b
    btst    #5,%d1
    beq.s   2f
    move.b  (%a1)+,(%a3)
    bra.s   1b
2:  move.l  %a1,%d7
    bsr     results
    bsr     step
    andi.b  #0xC0,%d0
    cmpi.b  #0x40,%d0                   | no terminal count: end of cylinder
    bne     fail
    cmpi.b  #0x80,(DETAIL+1).w
    bne     fail
    bsr     step
    cmpi.l  #BUF+1024,%d7
    bne     fail
    bra     pass
write_c1r2:
    .byte   9, 0x45, 0x00, 1, 0, 2, 3, 2, 0x1B, 0xFF
    .even

| ---- 5: FORMAT TRACK, then READ ID and READ DATA of the new track
t_format:
    bsr     step
    moveq   #2,%d0
    bsr     seek
    bsr     step
    move.l  #format_ids,%d0
    moveq   #32,%d1
    bsr     dma_out
    lea     format_cmd(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    bsr     step
    lea     read_id(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    cmpi.b  #2,(DETAIL+3).w             | an ID of the new track
    bne     fail
    bsr     step
    move.l  #BUF,%d0
    move.w  #1024,%d1
    bsr     dma_in
    lea     read_c2r8(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    bsr     step
    lea     BUF,%a0
    move.w  #1023,%d3
1:  cmpi.b  #0xE5,(%a0)+
    bne     fail
    dbra    %d3,1b
    bra     pass
format_ids:                             | C H R N, interleaved
    .byte   2,0,1,3, 2,0,4,3, 2,0,7,3, 2,0,2,3, 2,0,5,3, 2,0,8,3, 2,0,3,3, 2,0,6,3
format_cmd:
    .byte   6, 0x4D, 0x00, 3, 8, 0x74, 0xE5
read_id:
    .byte   2, 0x4A, 0x00
read_c2r8:
    .byte   9, 0x46, 0x00, 2, 0, 8, 3, 8, 0x1B, 0xFF
    .even

| ---- 6: a new disk in drive 1 raises the media interrupt (I/O controller, vector
| base + 1); the program then reads the new disk's first sector from drive 1.
t_change:
    bsr     step
    move.l  #media,(0x61*4).w
    move.b  #0x60,IOC_VEC
    move.b  #0x00,MFP_IERA
    move.b  #0x00,MFP_IERB
    move.b  #0x02,IOC_ST                | media interrupt enabled
    clr.w   (TICKS).w
    move.l  #WAITING,(PASSWORD).w
    move.w  #0x2000,%sr
1:  tst.w   (TICKS).w
    beq.s   1b
    move.w  #0x2700,%sr
    clr.l   (PASSWORD).w
    bsr     step
    move.b  #0x02,FDD_CTL               | drive 1 for the status bit
    btst    #7,FDD_CTL
    beq     fail
    bsr     step
    move.b  #0x81,FDD_SEL               | motor on, drive 1
1:  lea     sense_drive1(%pc),%a0
    bsr     command
    bsr     results
    btst    #5,%d0                      | ready
    beq.s   1b
    bsr     step
    move.l  #BUF,%d0
    move.w  #1024,%d1
    bsr     dma_in
    lea     read_u1(%pc),%a0
    bsr     command
    bsr     results
    andi.b  #0xC0,%d0
    bne     fail
    bsr     step
    lea     BUF,%a0
    moveq   #0x5A,%d4
    moveq   #1,%d5
    bsr     check
    bne     fail
    bra     pass
media:
    addq.w  #1,(TICKS).w
    rte
sense_drive1:
    .byte   2, 0x04, 0x01
read_u1:
    .byte   9, 0x46, 0x01, 0, 0, 1, 3, 1, 0x1B, 0xFF
    .even

| ---- 7: joysticks through the 8255 (active low)
t_joystick:
    bsr     step
1:  cmpi.b  #0xFF,PPI_A                 | both released
    bne.s   1b
    cmpi.b  #0xFF,PPI_A+2
    bne.s   1b
    bsr     step                        | 2: the test presses up on port A
1:  move.b  PPI_A,%d0
    btst    #0,%d0
    bne.s   1b
    move.b  %d0,(DETAIL).w
    bsr     step                        | 3: A on port B
1:  move.b  PPI_A+2,%d0
    btst    #5,%d0
    bne.s   1b
    move.b  %d0,(DETAIL+1).w
    cmpi.b  #0xFE,(DETAIL).w            | nothing else pressed with up
    bne     fail
    cmpi.b  #0xDF,%d0
    bne     fail
    bra     pass

| ---- 8: SRAM writes reach it only while the key (0x31 in system port 6) is set
t_sram:
    bsr     step
    move.b  #0x31,0xE8E00D
    move.w  #0x1234,0xED3F00
    move.l  #0xCAFEF00D,0xED3F04
    move.b  #0x00,0xE8E00D
    move.w  #0xBEEF,0xED3F00            | locked: ignored
    move.w  #0xBEEF,0xED3F08
    cmpi.w  #0x1234,0xED3F00
    bne     fail
    bsr     step
    cmpi.l  #0xCAFEF00D,0xED3F04
    bne     fail
    bsr     step
    tst.w   0xED3F08
    bne     fail
    bra     pass

| ---- 9: FM channel 0 keyed on by timer A's interrupt; eight interrupts, the note held
t_fm:
    bsr     step
    move.l  #fm_tick,(0x10C).w          | MFP vector 0x43: GPIP 3
    move.b  #0x40,MFP_VR
    move.b  #0x00,MFP_AER
    move.b  #0x00,MFP_IERA
    move.b  #0x08,MFP_IERB
    move.b  #0x08,MFP_IMRB
    clr.w   (TICKS).w
    lea     fm_voice(%pc),%a0
    moveq   #(fm_voice_end-fm_voice)/2-1,%d2
1:  move.b  (%a0)+,%d0
    move.b  (%a0)+,%d1
    bsr     opm
    dbra    %d2,1b
    move.w  #0x2500,%sr
1:  cmpi.w  #8,(TICKS).w
    blo.s   1b
    move.w  #0x2700,%sr
    bra     pass
opm:                                    | %d0 register, %d1 value
1:  tst.b   OPM_DATA
    bmi.s   1b
    move.b  %d0,OPM_ADDR
1:  tst.b   OPM_DATA
    bmi.s   1b
    move.b  %d1,OPM_DATA
    rts
fm_tick:
    movem.l %d0-%d1,-(%sp)
    moveq   #0x14,%d0
    moveq   #0x15,%d1                   | clear A's flag, reload it, keep its interrupt
    bsr     opm
    addq.w  #1,(TICKS).w
    cmpi.w  #1,(TICKS).w
    bne.s   1f
    moveq   #0x08,%d0
    moveq   #0x78,%d1                   | the first tick keys the note on
    bsr     opm
1:  movem.l (%sp)+,%d0-%d1
    rte
fm_voice:                               | a plain sine on channel 0 (A4 as key code 0x4A)
    .byte   0x20, 0xC7, 0x28, 0x4A, 0x30, 0x00
    .byte   0x40, 0x01, 0x48, 0x01, 0x50, 0x01, 0x58, 0x01
    .byte   0x60, 0x08, 0x68, 0x7F, 0x70, 0x7F, 0x78, 0x7F
    .byte   0x80, 0x1F, 0x88, 0x1F, 0x90, 0x1F, 0x98, 0x1F
    .byte   0xA0, 0x00, 0xA8, 0x00, 0xB0, 0x00, 0xB8, 0x00
    .byte   0xC0, 0x00, 0xC8, 0x00, 0xD0, 0x00, 0xD8, 0x00
    .byte   0xE0, 0x0F, 0xE8, 0x0F, 0xF0, 0x0F, 0xF8, 0x0F
    .byte   0x08, 0x00, 0x10, 0x80, 0x11, 0x00, 0x14, 0x15
fm_voice_end:
    .even

| ---- 10: ADPCM by DMA channel 3: one block of 4,096 bytes (nibbles 7 7 F F, a tone at
| a quarter of the rate) at the rate and pan of `sound`, until the channel's block ends.
t_adpcm:
    bsr     step
    lea     BUF,%a0
    move.w  #2047,%d0
1:  move.b  #0x77,(%a0)+
    move.b  #0xFF,(%a0)+
    dbra    %d0,1b
    moveq   #0x1B,%d0
    move.b  sound+1(%pc),%d1            | the decoder's clock: CT2 of the FM chip
    bsr     opm
    move.b  sound(%pc),PPI_C            | rate and pan
    move.b  #0xFF,DMA3
    move.b  #0x80,DMA3+0x04             | cycle steal
    move.b  #0x02,DMA3+0x05             | memory to device, bytes, on the decoder's request
    move.b  #0x04,DMA3+0x06             | memory counts up
    move.w  #4096,DMA3+0x0A
    move.l  #BUF,DMA3+0x0C
    move.l  #0xE92003,DMA3+0x14
    move.b  #0x80,DMA3+0x07             | start
    move.b  #0x02,ADPCM_CMD             | play
    bsr     step
1:  btst    #7,DMA3                     | the block has ended
    beq.s   1b
    move.b  #0x01,ADPCM_CMD             | stop
    bsr     step
    tst.w   DMA3+0x0A                   | every byte taken
    bne     fail
    bra     pass
