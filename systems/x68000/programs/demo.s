| The demo: the test scene with sprite 0 moved by the joystick, a frame counter on the
| screen, an FM tune stepped by the FM chip's timer B (its interrupt on GPIP 3) and an
| ADPCM tone fed by DMA channel 3 in continue mode. Installs its own vectors, so it runs
| from the IPL or a disk.

demo:
    move.w  #0x2700,%sr
    moveq   #0,%d0
    bsr     setup_screen
    bsr     draw_scene
    lea     demo_vars,%a0
    move.l  #demo_frame,(0x118).w       | MFP vector 0x46: end of the vertical display
    move.l  #fm_tick,(0x10C).w          | MFP vector 0x43: GPIP 3, the FM chip's interrupt
    move.b  #0x40,MFP_VR
    move.b  #0x00,MFP_AER
    move.b  #0x48,MFP_IERB
    move.b  #0x48,MFP_IMRB
    bsr     start_sound
    move.w  #100,(STATE).w              | x
    move.w  #300,(STATE+2).w            | y
    clr.l   (STATE+4).w                 | frames
    move.w  #0x2500,%sr
1:  move.l  (STATE+4).w,%d2
2:  stop    #0x2500
    cmp.l   (STATE+4).w,%d2
    beq.s   2b
    move.b  PPI_A,%d0                   | active low: up, down, left, right, -, A, B
    move.w  (STATE).w,%d1
    move.w  (STATE+2).w,%d2
    btst    #0,%d0
    bne.s   3f
    subq.w  #2,%d2
3:  btst    #1,%d0
    bne.s   3f
    addq.w  #2,%d2
3:  btst    #2,%d0
    bne.s   3f
    subq.w  #2,%d1
3:  btst    #3,%d0
    bne.s   3f
    addq.w  #2,%d1
3:  andi.w  #0x1FF,%d1
    andi.w  #0x1FF,%d2
    move.w  %d1,(STATE).w
    move.w  %d2,(STATE+2).w
    addi.w  #16,%d1
    addi.w  #16,%d2
    move.w  %d1,SPRITES
    move.w  %d2,SPRITES+2
    move.w  #0x0101,%d3
    btst    #5,%d0                      | A: the block turns to block 2
    bne.s   6f
    move.w  #0x0201,%d3
6:  move.w  %d3,SPRITES+4
| The frame count as four hex digits at row 30
    move.l  (STATE+4).w,%d3
    lea     TVRAM+30*128*16+60,%a1
    moveq   #3,%d5
4:  rol.w   #4,%d3
    move.w  %d3,%d0
    andi.w  #15,%d0
    move.b  hex_digits(%pc,%d0.w),%d0
    lsl.w   #4,%d0
    lea     FONT8,%a0
    adda.w  %d0,%a0
    movea.l %a1,%a3
    moveq   #15,%d4
5:  move.b  (%a0)+,(%a3)
    adda.w  #128,%a3
    dbra    %d4,5b
    addq.l  #1,%a1
    dbra    %d5,4b
    bra     1b
hex_digits:
    .ascii "0123456789ABCDEF"
demo_frame:
    addq.l  #1,(STATE+4).w
    rte

| FM channel 0 as a plain sine (connection 7, only M1 heard), timer B at its longest
| (65.5 ms) with its interrupt; the ADPCM at 15.6 kHz on the right only, fed from a
| 256-byte loop of nibbles 7 7 F F (a tone at a quarter of its rate).
start_sound:
    lea     fm_setup(%pc),%a0
    moveq   #(fm_setup_end-fm_setup)/2-1,%d2
1:  move.b  (%a0)+,%d0
    move.b  (%a0)+,%d1
    bsr     opm_write
    dbra    %d2,1b
    clr.l   (STATE+8).w                 | timer ticks, note
    lea     0x8000,%a0
    move.w  #127,%d0
1:  move.b  #0x77,(%a0)+
    move.b  #0xFF,(%a0)+
    dbra    %d0,1b
    move.b  #0x09,PPI_C                 | rate 2, ADPCM off on the left
    move.b  #0xFF,DMA3
    move.b  #0x80,DMA3+0x04             | cycle steal
    move.b  #0x02,DMA3+0x05             | memory to device, bytes, on the decoder's request
    move.b  #0x04,DMA3+0x06             | memory counts up
    move.w  #256,DMA3+0x0A
    move.l  #0x8000,DMA3+0x0C
    move.l  #0xE92003,DMA3+0x14
    move.w  #256,DMA3+0x1A              | continue mode reloads the same block
    move.l  #0x8000,DMA3+0x1C
    move.b  #0xC0,DMA3+0x07             | start, continue
    move.b  #0x02,ADPCM_CMD             | play
    rts
opm_write:                              | %d0 register, %d1 value
1:  tst.b   OPM_DATA
    bmi.s   1b
    move.b  %d0,OPM_ADDR
1:  tst.b   OPM_DATA
    bmi.s   1b
    move.b  %d1,OPM_DATA
    rts
fm_tick:                                | timer B: every eighth tick the next note
    movem.l %d0-%d2,-(%sp)
    moveq   #0x14,%d0
    moveq   #0x2A,%d1                   | clear B's flag, keep it running and its interrupt
    bsr     opm_write
    addq.w  #1,(STATE+8).w
    move.w  (STATE+8).w,%d2
    andi.w  #7,%d2
    bne.s   1f
    move.w  (STATE+10).w,%d2
    addq.w  #1,%d2
    andi.w  #3,%d2
    move.w  %d2,(STATE+10).w
    moveq   #0x08,%d0
    moveq   #0x00,%d1                   | key off
    bsr     opm_write
    moveq   #0x28,%d0
    move.b  tune(%pc,%d2.w),%d1
    bsr     opm_write
    moveq   #0x08,%d0
    moveq   #0x78,%d1                   | key on
    bsr     opm_write
1:  movem.l (%sp)+,%d0-%d2
    rte
tune:                                   | A4 C#5 E5 A5 as key codes (the 4 MHz clock plays them higher)
    .byte   0x4A, 0x50, 0x54, 0x5A
fm_setup:
    .byte   0x20, 0xC7, 0x28, 0x4A, 0x30, 0x00
    .byte   0x40, 0x01, 0x48, 0x01, 0x50, 0x01, 0x58, 0x01
    .byte   0x60, 0x08, 0x68, 0x7F, 0x70, 0x7F, 0x78, 0x7F
    .byte   0x80, 0x1F, 0x88, 0x1F, 0x90, 0x1F, 0x98, 0x1F
    .byte   0xA0, 0x00, 0xA8, 0x00, 0xB0, 0x00, 0xB8, 0x00
    .byte   0xC0, 0x00, 0xC8, 0x00, 0xD0, 0x00, 0xD8, 0x00
    .byte   0xE0, 0x0F, 0xE8, 0x0F, 0xF0, 0x0F, 0xF8, 0x0F
    .byte   0x12, 0x00, 0x14, 0x3A, 0x08, 0x78
fm_setup_end:
    .even
demo_vars:
    .even
