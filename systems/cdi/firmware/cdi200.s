| The stand-in system ROM of the tests, demo and benchmark (512 KiB at 0x400000). It
| fills the vector table, programs the on-chip timer, UART, I2C, DMA, MMU and interrupt
| levels, speaks the input controller's protocol, builds the two display frame lists,
| reads the disc (file 1 from 00:02:20) through the disc interface, copying channel 1
| data sectors by DMA into plane A and channel 2 into plane B while channel 0's XA sound
| plays, keeps the cursor on the pointer, and after 150 frames leaves its checks in RAM:
| RESULT (a bit per check), DONE (0x600D when all passed, else 0xBAD0) and TEXT.
| With a cartridge of the project's own ("VDVC" at 0xE40000) it shows external video
| behind both planes, copies channel 3 data sectors (the full-motion stream) to 0xD00000
| on, calls the cartridge's start-up and, once a frame, its feed; the disc plays once.

    .equ RAM,        0x500000
    .equ MAGIC,      RAM+0x00           | long "CDi!"
    .equ RESULT,     RAM+0x04           | word: check bits
    .equ DONE,       RAM+0x06           | word
    .equ TEXT,       RAM+0x10           | 32 bytes
    .equ FRAMES,     RAM+0x40           | long: frame interrupts
    .equ TICKS,      RAM+0x44           | long: timer 0 overflows
    .equ DMAIRQ,     RAM+0x48           | long: DMA channel 1 interrupts
    .equ SECTA,      RAM+0x4C           | word: channel 1 sectors copied
    .equ SECTB,      RAM+0x4E           | word: channel 2 sectors copied
    .equ PTRA,       RAM+0x50           | long: next plane A destination
    .equ PTRB,       RAM+0x54           | long: next plane B destination
    .equ EOF,        RAM+0x58           | word: the disc reached its end
    .equ SLAVEID,    RAM+0x5A           | word: second byte of the 0xF0 reply
    .equ MOUSEX,     RAM+0x5C           | word
    .equ MOUSEY,     RAM+0x5E           | word
    .equ BUTTONS,    RAM+0x60           | word
    .equ REPORTS,    RAM+0x62           | word: pointer reports
    .equ SECONDS,    RAM+0x64           | word: timekeeper seconds at start
    .equ CHECKS,     RAM+0x66           | word: bits found during start-up
    .equ OTHERS,     RAM+0x68           | long: unexpected exceptions
    .equ CDICIRQ,    RAM+0x6C           | long: disc interface interrupts
    .equ LOOPS,      RAM+0x70           | word: disc restarts
    .equ LAST_FRAME, RAM+0x74           | long: the frame the main loop saw last
    .equ UARTIRQ,    RAM+0x78           | long: UART transmitter interrupts
    .equ FILL,       RAM+0x7C           | long: next stream destination (cartridge)
    .equ DVC,        RAM+0x80           | word: a cartridge was found
    .equ SECTC,      RAM+0x82           | word: channel 3 sectors copied
    .equ CARTRIDGE,  0xE40000           | magic, start-up entry, frame entry

    .equ CURSOR_WORD, 0x1000+4*265      | the cursor position load in plane A's frame list

    .equ CSR1W,  0x4FFFF0
    .equ CSR2R,  0x4FFFE1
    .equ DCR1,   0x4FFFF2
    .equ DCR2,   0x4FFFE2
    .equ SLAVE0, 0x310000
    .equ SLAVE2, 0x310004
    .equ SLAVE3, 0x310006
    .equ CDIC_CMD,   0x303C00
    .equ CDIC_TIMEH, 0x303C02
    .equ CDIC_TIMEL, 0x303C04
    .equ CDIC_FILE,  0x303C06
    .equ CDIC_CHANH, 0x303C08
    .equ CDIC_CHANL, 0x303C0A
    .equ CDIC_ACHAN, 0x303C0C
    .equ CDIC_ABUF,  0x303FF4
    .equ CDIC_XBUF,  0x303FF6
    .equ CDIC_DMA,   0x303FF8
    .equ CDIC_IVEC,  0x303FFC
    .equ CDIC_DBUF,  0x303FFE
    .equ NV_SECONDS, 0x320000+2*0x1FF9
    .equ LIR,        0x80001001
    .equ I2C_DATA,   0x80002001
    .equ I2C_STATUS, 0x80002005
    .equ I2C_CTRL,   0x80002007
    .equ I2C_CLOCK,  0x80002009
    .equ UART_STAT,  0x80002013
    .equ UART_CSR,   0x80002015
    .equ UART_CMD,   0x80002017
    .equ UART_THR,   0x80002019
    .equ TIMER_SC,   0x80002020
    .equ TIMER_RL,   0x80002022
    .equ TIMER_T0,   0x80002024
    .equ PICR1,      0x80002045
    .equ PICR2,      0x80002047
    .equ DMA0,       0x80004000
    .equ DMA1,       0x80004040
    .equ MMU_ATTR0,  0x80008040

    .equ CDIC_VECTOR, 0x50
    .equ RELOAD, 0x10000-1563           | timer 0: about 100 overflows a second

    .text
rom_start:
    .long 0x00580000                    | supervisor stack at the top of ram5
    .long start
    .ascii "VANTILE CD-I STAND-IN ROM"
    .balign 4

| ---- Interrupts
unexpected:
    addq.l  #1,OTHERS
    rte

video_isr:                              | INT1, level 5: the frame list's interrupt
    move.l  %d0,-(%sp)
    move.b  CSR2R,%d0                   | reading the status drops the line
    addq.l  #1,FRAMES
    move.l  (%sp)+,%d0
    rte

timer_isr:                              | timer 0 overflow, level 3
    addq.l  #1,TICKS
    move.b  #0x80,TIMER_SC              | clear status bit 7 (the high byte)
    rte

uart_isr:                               | UART transmitter ready, level 6
    addq.l  #1,UARTIRQ
    rte

dma_isr:                                | DMA channel 1 complete, level 1
    addq.l  #1,DMAIRQ
    move.b  #0x80,DMA1                  | writing 1 to bit 7 clears it
    rte

slave_isr:                              | the input controller, IN2
    movem.l %d0-%d4,-(%sp)
    move.w  SLAVE2,%d0
    cmpi.w  #0x00F0,%d0
    bne.s   1f
    move.w  SLAVE2,%d0
    move.w  %d0,SLAVEID
1:  move.w  SLAVE0,%d0
    cmpi.w  #0x00FF,%d0
    beq.s   2f
    move.w  SLAVE0,%d1
    move.w  SLAVE0,%d2
    move.w  SLAVE0,%d3
    move.w  %d0,%d4
    lsr.w   #3,%d4
    andi.w  #7,%d4
    move.w  %d4,BUTTONS
    andi.w  #7,%d0
    lsl.w   #7,%d0
    andi.w  #0x7F,%d1
    or.w    %d1,%d0
    move.w  %d0,MOUSEX
    andi.w  #0x0F,%d2
    lsl.w   #7,%d2
    andi.w  #0x7F,%d3
    or.w    %d3,%d2
    move.w  %d2,MOUSEY
    addq.w  #1,REPORTS
2:  movem.l (%sp)+,%d0-%d4
    rte

cdic_isr:                               | the disc interface, IN4, vector CDIC_VECTOR
    movem.l %d0-%d3/%a0,-(%sp)
    addq.l  #1,CDICIRQ
    move.w  CDIC_ABUF,%d0
    move.w  CDIC_XBUF,%d1               | reading both releases the line
    btst    #15,%d1
    beq     9f
    move.w  CDIC_DBUF,%d2
    btst    #2,%d2                      | a sound sector: the controller plays it
    bne     9f
    lea     0x300000,%a0
    btst    #0,%d2
    beq.s   1f
    lea     0x300A00,%a0                | the second buffer, word 0x500
1:  move.w  6(%a0),%d1                  | submode and coding
    btst    #15,%d1
    beq.s   2f
    move.w  #1,EOF
2:  btst    #11,%d1                     | data sector?
    beq     9f
    move.w  4(%a0),%d0                  | file and channel
    andi.w  #0xFF,%d0
    cmpi.w  #1,%d0
    bne.s   3f
    move.l  PTRA,%d3
    addq.w  #1,SECTA
    bra.s   4f
3:  cmpi.w  #2,%d0
    bne.s   6f
    move.l  PTRB,%d3
    addq.w  #1,SECTB
    bra.s   4f
6:  cmpi.w  #3,%d0                      | the full-motion stream, with a cartridge only
    bne     9f
    tst.w   DVC
    beq     9f
    move.l  FILL,%d3
    addq.w  #1,SECTC
4:  move.l  %d3,DMA0+0x0C               | memory address, both halves
    move.w  #1024,DMA0+0x0A             | words
    move.b  #0x80,DMA0+0x05             | device to memory
    move.l  %a0,%d2
    subi.l  #0x300000-12,%d2            | the data follow header and subheader
    move.w  %d2,CDIC_DMA
    move.l  DMA0+0x0C,%d3               | advanced by the transfer
    cmpi.w  #1,%d0
    bne.s   5f
    move.l  %d3,PTRA
    bra.s   9f
5:  cmpi.w  #2,%d0
    bne.s   7f
    move.l  %d3,PTRB
    bra.s   9f
7:  move.l  %d3,FILL
9:  movem.l (%sp)+,%d0-%d3/%a0
    rte

| ---- Start
start:
    move.w  #0x2700,%sr
    lea     0x580000,%sp
    lea     RAM,%a0                     | clear the work area
    move.w  #0x3FF,%d0
1:  clr.l   (%a0)+
    dbra    %d0,1b
    move.l  #0x43446921,MAGIC
    suba.l  %a0,%a0                     | vectors 2-255
    addq.l  #8,%a0
    move.w  #253,%d0
1:  move.l  #unexpected,(%a0)+
    dbra    %d0,1b
    move.l  #slave_isr,26*4
    move.l  #dma_isr,57*4
    move.l  #timer_isr,59*4
    move.l  #video_isr,61*4
    move.l  #uart_isr,62*4
    move.l  #cdic_isr,CDIC_VECTOR*4
    move.w  #0x0008,CSR1W               | ROM access in 2 wait states
    move.b  NV_SECONDS,%d0
    move.w  %d0,SECONDS

    bsr     frame_lists
    move.w  #0x4200,DCR1                | 768 columns, frame list on
    move.w  #0x0200,DCR2
    cmpi.l  #0x56445643,CARTRIDGE       | "VDVC"
    bne.s   1f
    move.w  #1,DVC
    move.l  #0xC0040501,0x1410          | external video behind the planes
    move.l  #0xC1800001,0x1414          | plane B always transparent
    move.l  #0xD00000,FILL
    movea.l CARTRIDGE+4,%a0
    jsr     (%a0)
1:

| Interrupt levels: INT1 5, timer 3, UART transmitter 6; the I2C is polled.
    move.b  #0x50,LIR
    move.b  #0x03,PICR1
    move.b  #0x06,PICR2
    move.b  LIR,%d0
    cmpi.b  #0x50,%d0
    bne.s   1f
    move.b  PICR1,%d0
    cmpi.b  #0x03,%d0
    bne.s   1f
    ori.w   #0x0200,CHECKS
1:
| Timer 0 from RELOAD, reloading RELOAD; the live count moves.
    move.w  #RELOAD,TIMER_RL
    move.w  #RELOAD,TIMER_T0
    move.w  TIMER_T0,%d0
    moveq   #50,%d1
1:  dbra    %d1,1b
    move.w  TIMER_T0,%d1
    cmp.w   %d0,%d1
    bls.s   1f
    cmpi.w  #RELOAD,%d0
    bcs.s   1f
    ori.w   #0x0001,CHECKS
1:
| UART: both directions at the slowest rate, one byte out.
    move.b  #0x00,UART_CSR
    move.b  #0x30,UART_CMD              | reset the transmitter
    move.b  #0x05,UART_CMD              | receiver and transmitter on
    move.b  #'V',UART_THR

| MMU: a descriptor word reads back.
    move.w  #0x1234,MMU_ATTR0
    cmpi.w  #0x1234,MMU_ATTR0
    bne.s   1f
    ori.w   #0x0010,CHECKS
1:
| DMA channel 1: registers read back; a start completes at once and interrupts at 1.
    move.l  #0x00123456,DMA1+0x0C
    move.w  #0x0100,DMA1+0x0A
    cmpi.l  #0x00123456,DMA1+0x0C
    bne.s   1f
    cmpi.w  #0x0100,DMA1+0x0A
    bne.s   1f
    ori.w   #0x0008,CHECKS
1:  move.b  #0x89,DMA1+0x07             | start, interrupt enabled, level 1

    bsr     i2c_test

| The input controller: identification, sound on at full level, pointer reports.
    move.w  #0x00F0,SLAVE3
    move.w  #0x00C0,SLAVE2
    move.w  #0,SLAVE2
    move.w  #0,SLAVE2
    move.w  #0,SLAVE2
    move.w  #0,SLAVE2
    move.w  #0x0083,SLAVE2
    move.w  #0x00F7,SLAVE3

| The disc: file 1, every channel, sound from channel 0.
    move.w  #CDIC_VECTOR,CDIC_IVEC
    move.w  #0x0100,CDIC_FILE
    move.w  #0xFFFF,CDIC_CHANH
    move.w  #0xFFFF,CDIC_CHANL
    move.w  #0x0001,CDIC_ACHAN
    bsr     disc_start

    move.w  #0x2000,%sr
main_loop:
    stop    #0x2000
    move.l  FRAMES,%d7
    cmp.l   LAST_FRAME,%d7
    beq.s   main_loop
    move.l  %d7,LAST_FRAME
    bsr     cursor
    tst.w   DVC
    beq.s   2f
    movea.l CARTRIDGE+8,%a0
    jsr     (%a0)
    bra.s   1f
2:  tst.w   EOF
    beq.s   1f
    bsr     disc_start
1:  cmpi.l  #150,%d7
    bne.s   main_loop
    bsr     verdict
    bra.s   main_loop

| (Re)starts the read at 00:02:20 with the destinations at 0x10000 of each plane.
disc_start:
    clr.w   EOF
    move.l  #0x00010000,PTRA
    move.l  #0x00210000,PTRB
    move.w  #0x002A,CDIC_CMD
    move.w  #0x0002,CDIC_TIMEH
    move.w  #0x2000,CDIC_TIMEL
    move.w  #0xC000,CDIC_DBUF
    addq.w  #1,LOOPS
    rts

| The cursor follows the pointer: x in columns, y in display lines.
cursor:
    moveq   #0,%d0
    move.w  MOUSEY,%d0
    lsr.w   #1,%d0
    lsl.l   #8,%d0
    lsl.l   #4,%d0
    or.w    MOUSEX,%d0
    ori.l   #0xCD000000,%d0
    move.l  %d0,CURSOR_WORD
    rts

verdict:
    move.w  CHECKS,%d0
    cmpi.l  #100,TICKS
    bcc.s   1f
    andi.w  #0xFFFE,%d0
1:  tst.l   UARTIRQ
    beq.s   1f
    ori.w   #0x0002,%d0
1:  tst.l   DMAIRQ
    bne.s   1f
    andi.w  #0xFFF7,%d0
1:  cmpi.w  #0x0032,SLAVEID
    bne.s   1f
    ori.w   #0x0020,%d0
1:  cmpi.w  #53,SECTA
    bcs.s   1f
    cmpi.w  #53,SECTB
    bcs.s   1f
    ori.w   #0x0040,%d0
1:  cmpi.l  #100,FRAMES
    bcs.s   1f
    ori.w   #0x0080,%d0
1:  move.b  NV_SECONDS,%d1
    cmp.b   SECONDS+1,%d1
    beq.s   1f
    ori.w   #0x0100,%d0
1:  move.w  %d0,RESULT
    lea     TEXT,%a1
    cmpi.w  #0x03FF,%d0
    bne.s   1f
    move.w  #0x600D,DONE
    lea     text_ok,%a0
    bra.s   2f
1:  move.w  #0xBAD0,DONE
    lea     text_bad,%a0
2:  move.b  (%a0)+,(%a1)+
    bne.s   2b
    rts
text_ok:
    .asciz "CD-I STAND-IN CHECKS PASSED"
text_bad:
    .asciz "CD-I STAND-IN CHECKS FAILED"
    .balign 2

| I2C, polled: a start, the address byte 0xA0 (acknowledged, nobody answers otherwise),
| a stop; each step within its time.
i2c_test:
    move.b  #0x08,I2C_CTRL              | interface on
    move.b  #0x05,I2C_CLOCK
    move.b  I2C_CLOCK,%d0
    cmpi.b  #0xE5,%d0
    bne.s   9f
    move.b  #0x90,I2C_STATUS            | master
    move.b  #0xF0,I2C_STATUS            | start
    move.b  #0xA0,I2C_DATA
    move.l  #20000,%d1
1:  btst    #4,I2C_STATUS               | cleared when the byte has gone
    beq.s   2f
    subq.l  #1,%d1
    bne.s   1b
    bra.s   9f
2:  move.b  #0xD0,I2C_STATUS            | stop
    move.l  #20000,%d1
1:  btst    #5,I2C_STATUS               | bus free again
    beq.s   2f
    subq.l  #1,%d1
    bne.s   1b
    bra.s   9f
2:  ori.w   #0x0004,CHECKS
9:  move.b  #0x00,I2C_STATUS            | interface reset
    rts

| The frame lists: plane A's at 0x1000 (CLUT, codings, transparency, cursor, picture at
| 0x10000, then the frame interrupt), plane B's at 0x1000 (weight, delta-YUV start,
| picture at 0x10000). Both field starts (0x400, 0x404) jump there.
frame_lists:
    move.l  #0x40001000,0x400
    move.l  #0x40001000,0x404
    move.l  #0x40001000,0x200400
    move.l  #0x40001000,0x200404
    lea     0x1000,%a0
    moveq   #0,%d2                      | CLUT index
    moveq   #3,%d3
1:  move.l  #0xC3000000,%d0             | bank
    move.w  #3,%d1
    sub.w   %d3,%d1
    move.b  %d1,%d0
    move.l  %d0,(%a0)+
    moveq   #63,%d4
2:  bsr     clut_color                  | d0 = colour of index d2
    move.l  %d2,%d1
    andi.l  #63,%d1
    addi.l  #0x80,%d1
    swap    %d1
    lsl.l   #8,%d1
    or.l    %d1,%d0
    move.l  %d0,(%a0)+
    addq.l  #1,%d2
    dbra    %d4,2b
    dbra    %d3,1b
    move.l  #0xC0000501,(%a0)+          | A: CLUT 8 bits, B: delta-YUV
    move.l  #0xC1800801,(%a0)+          | no mixing; A: transparent on the key colour, B: opaque
    move.l  #0xC2000000,(%a0)+
    move.l  #0xC4000000,(%a0)+          | key colour: black, CLUT index 0
    move.l  #0xDB00003F,(%a0)+
    move.l  #0xCD000000,(%a0)+          | cursor position (CURSOR_WORD)
    move.l  #0xCE80800F,(%a0)+          | cursor on, single width, colour 15
    lea     arrow,%a1
    moveq   #0,%d1
1:  move.l  #0xCF000000,%d0
    move.l  %d1,%d3
    swap    %d3
    or.l    %d3,%d0
    move.w  (%a1)+,%d0
    move.l  %d0,(%a0)+
    addq.l  #1,%d1
    cmpi.l  #16,%d1
    bne.s   1b
    move.l  #0x60000000,(%a0)+          | frame interrupt
    move.l  #0x50010000,(%a0)+          | picture, stop
    clr.l   (%a0)+
    lea     0x201000,%a0
    move.l  #0xDC00003F,(%a0)+
    move.l  #0xCB108080,(%a0)+
    move.l  #0x50010000,(%a0)+
    clr.l   (%a0)+
    rts

| CLUT entry d2 (0-255) as RGB 3-3-2 in d0 (0x00RRGGBB).
clut_color:
    move.l  %d2,%d0
    andi.l  #0xE0,%d0
    swap    %d0                         | red
    move.l  %d2,%d1
    andi.l  #0x1C,%d1
    lsl.l   #3,%d1
    lsl.l   #8,%d1                      | green
    or.l    %d1,%d0
    move.l  %d2,%d1
    andi.l  #0x03,%d1
    lsl.l   #6,%d1                      | blue
    or.l    %d1,%d0
    rts

arrow:
    .word 0x8000, 0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00
    .word 0xF800, 0xD800, 0x8C00, 0x0C00, 0x0600, 0x0600, 0x0000, 0x0000
