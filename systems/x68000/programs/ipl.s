| The stand-in IPL ROM of the tests, demo and benchmark. Reset vectors at 0x10000 of
| the image (0xFF0000); it fills the vector table, sets up the MFP, CRTC, video
| controller, palettes and contrast, then runs the program chosen by the word at
| SRAM_SEL (stored by the test; its SRAM survives reset): 0 boot the floppy in drive 0
| (the built-in demo when it holds no boot program), 1 interrupts, 2 the picture,
| 5 keyboard, 6 clock, 7 mouse. Results stay in main memory (x68k.inc).

    .include "x68k.inc"
    .text
base_ipl:
    .org 0x10000, 0xFF
    .long 0x00010000                | supervisor stack
    .long start

| ---- Interrupt handlers: each MFP vector counts, logs its number and goes to its hook.
    .macro mfp_handler n
mfp_\n:
    addq.l  #1,(COUNTS+4*\n).w
    movem.l %d0/%a0,-(%sp)
    move.w  (LOG_N).w,%d0
    cmpi.w  #240,%d0
    bcc.s   1f
    lea     (LOG).w,%a0
    move.b  #\n,(%a0,%d0.w)
    addq.w  #1,(LOG_N).w
1:  movem.l (%sp)+,%d0/%a0
    move.l  (HOOKS+4*\n).w,-(%sp)
    rts
    .endm
    .equ HOOKS, 0x1800                  | 16 longs: what each MFP vector does after counting

    mfp_handler 0
    mfp_handler 1
    mfp_handler 2
    mfp_handler 3
    mfp_handler 4
    mfp_handler 5
    mfp_handler 6
    mfp_handler 7
    mfp_handler 8
    mfp_handler 9
    mfp_handler 10
    mfp_handler 11
    mfp_handler 12
    mfp_handler 13
    mfp_handler 14
    mfp_handler 15
mfp_table:
    .long mfp_0, mfp_1, mfp_2, mfp_3, mfp_4, mfp_5, mfp_6, mfp_7
    .long mfp_8, mfp_9, mfp_10, mfp_11, mfp_12, mfp_13, mfp_14, mfp_15

just_rte:
    rte
unexpected:
    addq.l  #1,(OTHERS+4).w
    rte
bus_error:
    addq.l  #1,(OTHERS+8).w
    addq.l  #8,%sp                      | group 0 frame: drop the access words
    rte
scc_vector:
    addq.l  #1,(OTHERS).w
    move.l  (SCC_HOOK).w,-(%sp)
    rts
    .equ SCC_HOOK, 0x1840
hook_frame:
    addq.l  #1,(FRAMES).w
    rte

start:
    move.w  #0x2700,%sr
    lea     0x10000,%sp
    suba.l  %a0,%a0
    move.w  #255,%d0
1:  move.l  #unexpected,(%a0)+
    dbra    %d0,1b
    move.l  #bus_error,(8).w
    lea     (0x100).w,%a0               | vectors 0x40-0x4F
    lea     mfp_table,%a1
    moveq   #15,%d0
1:  move.l  (%a1)+,(%a0)+
    dbra    %d0,1b
    move.l  #scc_vector,(0x140).w       | vector 0x50
    lea     (RESULTS).w,%a0
    move.w  #0x0FFF/4,%d0
1:  clr.l   (%a0)+
    dbra    %d0,1b
    lea     (HOOKS).w,%a0
    moveq   #15,%d0
1:  move.l  #just_rte,(%a0)+
    dbra    %d0,1b
    move.l  #just_rte,(SCC_HOOK).w
    move.b  #0x40,MFP_VR                | vectors 0x40-0x4F, end of interrupt automatic
    move.b  #15,SYSPORT0                | full contrast
    move.w  SRAM_SEL,%d0
    cmpi.w  #1,%d0
    beq     interrupts
    cmpi.w  #2,%d0
    beq     picture
    cmpi.w  #5,%d0
    beq     keyboard
    cmpi.w  #6,%d0
    beq     clock
    cmpi.w  #7,%d0
    beq     mouse
    bra     boot_floppy

| ---- 0: the boot sector of drive 0 (C 0 H 0 R 1, 1,024 bytes) read by the floppy
| controller through DMA channel 0 into 0x2000, entered when it starts with a branch.
| The controller's end comes as a level-1 interrupt through the I/O controller, the
| channel's as level 3. BOOT holds the result bytes and which interrupts came.
boot_floppy:
    move.b  #0x01,FDD_CTL               | drive 0 for the status bit
    btst    #7,FDD_CTL
    beq     demo                        | no disk
    move.b  #0x80,FDD_SEL               | motor on, drive 0, 500 kbit/s
    move.l  #100000,%d7                 | about a second for the drive to come ready
1:  moveq   #0x04,%d0                   | SENSE DRIVE STATUS
    bsr     fdc_out
    moveq   #0x00,%d0
    bsr     fdc_out
    bsr     fdc_in
    btst    #5,%d0
    bne.s   2f
    subq.l  #1,%d7
    bne.s   1b
    bra     demo
2:  moveq   #0x08,%d0                   | drain the ready changes: SENSE INTERRUPT STATUS
    bsr     fdc_out
    bsr     fdc_in
    cmpi.b  #0x80,%d0
    beq.s   3f
    bsr     fdc_in
    bra.s   2b
3:  moveq   #0x03,%d0                   | SPECIFY: step 3 ms, head load 2 ms, DMA mode
    bsr     fdc_out
    move.b  #0xDF,%d0
    bsr     fdc_out
    moveq   #0x02,%d0
    bsr     fdc_out
    move.l  #fdc_interrupt,(0x60*4).w
    move.l  #dma_end,(0x64*4).w
    move.l  #dma_error,(0x65*4).w
    move.b  #0x60,IOC_VEC
    move.b  #0x04,IOC_ST                | floppy controller interrupt enabled
    move.b  #0xFF,DMA0_CSR
    move.b  #0x80,DMA0_DCR              | cycle steal, device requests
    move.b  #0x82,DMA0_OCR              | device to memory, bytes, request by the device
    move.b  #0x04,DMA0_SCR              | memory counts up
    move.w  #1024,DMA0_MTC
    move.l  #0x2000,DMA0_MAR
    move.l  #FDC_DATA,DMA0_DAR
    move.b  #0x64,DMA0_NIV
    move.b  #0x65,DMA0_EIV
    move.b  #0x88,DMA0_CCR              | start, interrupt at the end
    clr.w   (BOOT+8).w
    move.w  #0x2000,%sr
    lea     read_boot,%a0
    moveq   #8,%d2
4:  move.b  (%a0)+,%d0                  | READ DATA C 0 H 0 R 1 N 3, EOT 1
    bsr     fdc_out
    dbra    %d2,4b
    move.l  #400000,%d7
5:  btst    #0,(BOOT+9).w               | the controller's result has been read
    bne.s   6f
    subq.l  #1,%d7
    bne.s   5b
6:  move.w  #0x2700,%sr
    cmpi.w  #3,(BOOT+8).w               | both interrupts, no DMA error
    bne     demo
    move.b  (BOOT).w,%d0
    andi.b  #0xC0,%d0                   | normal termination
    bne     demo
    cmpi.b  #0x60,(0x2000).w
    bne     demo
    move.w  #1,(BOOT+10).w
    jmp     (0x2000).w

fdc_out:                                | %d0 to the controller once it takes a byte
    move.b  FDC_ST,%d1
    andi.b  #0xC0,%d1
    cmpi.b  #0x80,%d1
    bne.s   fdc_out
    move.b  %d0,FDC_DATA
    rts
fdc_in:                                 | %d0 from the controller once it has one
    move.b  FDC_ST,%d1
    andi.b  #0xC0,%d1
    cmpi.b  #0xC0,%d1
    bne.s   fdc_in
    move.b  FDC_DATA,%d0
    rts
fdc_interrupt:
    movem.l %d1/%a0,-(%sp)
    lea     (BOOT).w,%a0
1:  move.b  FDC_ST,%d1
    andi.b  #0xD0,%d1
    cmpi.b  #0xD0,%d1
    bne.s   2f
    move.b  FDC_DATA,(%a0)+
    cmpa.w  #BOOT+8,%a0
    bcs.s   1b
2:  ori.w   #1,(BOOT+8).w
    movem.l (%sp)+,%d1/%a0
    rte
dma_end:
    move.b  #0xFF,DMA0_CSR
    ori.w   #2,(BOOT+8).w
    rte
dma_error:
    move.b  #0xFF,DMA0_CSR
    ori.w   #4,(BOOT+8).w
    rte
read_boot:
    .byte   0x46, 0x00, 0, 0, 1, 3, 1, 0x1B, 0xFF
    .even

finished:
    move.l  #0x600DF00D,(DONE).w
1:  stop    #0x2000
    bra.s   1b

| ---- 1: timers A-D, the vertical display edge, levels and the in-service bit
interrupts:
    move.b  #0x10,MFP_AER               | vertical display: rising edge, timer A counts it
    move.b  #2,MFP_TADR
    move.b  #8,MFP_TACR                 | A: event count, every second frame
    move.b  #250,MFP_TBDR
    move.b  #1,MFP_TBCR                 | B: /4 x 250 = 1,000 MFP clocks
    move.b  #100,MFP_TCDR
    move.b  #200,MFP_TDDR
    move.b  #0x74,MFP_TCDCR             | C: /200 x 100 = 20,000; D: /50 x 200 = 10,000
    move.b  #0x21,MFP_IERA              | A (channel 13), B (8)
    move.b  #0x21,MFP_IMRA
    move.b  #0x70,MFP_IERB              | vertical display (6), C (5), D (4)
    move.b  #0x70,MFP_IMRB
    move.w  #0x2500,%sr
1:  cmpi.l  #10,(COUNTS+4*6).w
    bcs.s   1b
    move.w  #0x2700,%sr
    clr.b   MFP_IERA
    clr.b   MFP_IERB
    clr.b   MFP_TCDCR
    clr.b   MFP_TBCR
    lea     (COUNTS).w,%a0              | keep the counts of this part at 0x1700
    lea     (0x1700).w,%a1
    moveq   #15,%d0
1:  move.l  (%a0)+,(%a1)+
    dbra    %d0,1b
| In service: C (channel 5) is taken first; with S set D (channel 4) waits until C's
| in-service bit is cleared, even with the processor mask lowered.
    clr.w   (LOG_N).w
    move.l  #hook_c,(HOOKS+4*5).w
    move.l  #hook_d,(HOOKS+4*4).w
    move.b  #0x48,MFP_VR
    move.b  #1,MFP_TCDR
    move.b  #1,MFP_TDDR
    move.b  #0x30,MFP_IERB
    move.b  #0x30,MFP_IMRB
    move.b  #0x11,MFP_TCDCR             | both /4 x 1: pending at once
    moveq   #50,%d0
1:  dbra    %d0,1b
    clr.b   MFP_TCDCR
    move.w  #0x2500,%sr
    nop
    nop
    move.w  #0x2700,%sr
    bra     finished

log_byte:                               | %d1: the byte
    move.w  (LOG_N).w,%d0
    lea     (LOG).w,%a0
    move.b  %d1,(%a0,%d0.w)
    addq.w  #1,(LOG_N).w
    rts
hook_c:
    movem.l %d0-%d1/%a0,-(%sp)
    move.w  #0x2500,%sr                 | level 6 allowed again: D must still wait
    nop
    nop
    move.b  #0xEE,%d1
    bsr     log_byte
    move.b  #0xDF,MFP_ISRB              | end of C's service
    nop
    nop
    move.b  #0xEF,%d1
    bsr     log_byte
    movem.l (%sp)+,%d0-%d1/%a0
    rte
hook_d:
    move.b  #0xEF,MFP_ISRB
    rte

| ---- 5: keyboard bytes through the MFP receiver
keyboard:
    move.l  #hook_key,(HOOKS+4*12).w
    move.b  #0x88,MFP_UCR               | /16, 8 bits, one stop bit
    move.b  #13,MFP_TBDR
    move.b  #1,MFP_TBCR                 | the line clock
    move.b  #1,MFP_RSR
    move.b  #1,MFP_TSR
    move.b  #0x10,MFP_IERA              | receive buffer full
    move.b  #0x10,MFP_IMRA
    move.w  #0x2500,%sr
    move.b  #0x49,MFP_UDR               | keys on
1:  btst    #7,MFP_TSR
    beq.s   1b
    bra     finished
hook_key:
    movem.l %d0/%a0,-(%sp)
    move.w  (KEY_N).w,%d0
    andi.w  #0xFF,%d0
    lea     (KEYS).w,%a0
    move.b  MFP_UDR,(%a0,%d0.w)
    addq.w  #1,(KEY_N).w
    movem.l (%sp)+,%d0/%a0
    rte

| ---- 6: the clock's registers at start and at each frame
clock:
    lea     (CLOCK0).w,%a1
    bsr     read_clock
    move.b  #8,RTC+27                   | timer enable
    move.l  #hook_frame,(HOOKS+4*6).w
    bsr     frame_interrupt
1:  move.l  (FRAMES).w,%d2
2:  stop    #0x2500
    cmp.l   (FRAMES).w,%d2
    beq.s   2b
    lea     (CLOCK1).w,%a1
    bsr     read_clock
    bra.s   1b
read_clock:
    lea     RTC+1,%a0
    moveq   #12,%d0
1:  move.b  (%a0),(%a1)+
    addq.l  #2,%a0
    dbra    %d0,1b
    rts
frame_interrupt:                        | a count per end of the vertical display
    move.b  #0x00,MFP_AER
    move.b  #0x40,MFP_IERB
    move.b  #0x40,MFP_IMRB
    rts

| ---- 7: mouse packets on the serial controller's channel B
mouse:
    move.l  #hook_mouse,(SCC_HOOK).w
    lea     SCC_B_CTL,%a0
    move.b  #2,(%a0)
    move.b  #0x50,(%a0)                 | vector
    move.b  #3,(%a0)
    move.b  #1,(%a0)                    | receiver on
    move.b  #1,(%a0)
    move.b  #0x10,(%a0)                 | interrupt on every byte
    move.b  #9,(%a0)
    move.b  #0x08,(%a0)                 | master enable
    move.l  #hook_frame,(HOOKS+4*6).w
    bsr     frame_interrupt
    move.w  #0x2300,%sr
1:  move.l  (FRAMES).w,%d2
2:  stop    #0x2300
    cmp.l   (FRAMES).w,%d2
    beq.s   2b
    lea     SCC_B_CTL,%a0
    move.b  #5,(%a0)
    move.b  #0,(%a0)                    | RTS low
    move.b  #5,(%a0)
    move.b  #2,(%a0)                    | and high: asks for a packet
    bra.s   1b
hook_mouse:
    movem.l %d0/%a0,-(%sp)
    move.w  (MOUSE_N).w,%d0
    andi.w  #0xFF,%d0
    lea     (MOUSE).w,%a0
    move.b  SCC_B_DAT,(%a0,%d0.w)
    addq.w  #1,(MOUSE_N).w
    move.b  #0x38,SCC_B_CTL             | reset the highest in-service bit
    movem.l (%sp)+,%d0/%a0
    rte

| ---- 2: the picture (mode from SRAM_MODE), then the frame count
picture:
    move.w  SRAM_MODE,%d0
    bsr     setup_screen
    bsr     draw_scene
    move.l  #hook_frame,(HOOKS+4*6).w
    bsr     frame_interrupt
    move.w  #0x2500,%sr
    move.l  #0x600DF00D,(DONE).w
1:  stop    #0x2500
    bra.s   1b

    .include "screen.s"
    .include "demo.s"

    .org 0x20000 - 1, 0xFF
    .byte 0xFF
