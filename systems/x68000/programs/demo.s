| The demo: the test scene with sprite 0 moved by the joystick, a frame counter on the
| screen. Installs its own vertical-display vector, so it runs from the IPL or a disk.

demo:
    move.w  #0x2700,%sr
    moveq   #0,%d0
    bsr     setup_screen
    bsr     draw_scene
    lea     demo_vars,%a0
    move.l  #demo_frame,(0x118).w       | MFP vector 0x46: end of the vertical display
    move.b  #0x40,MFP_VR
    move.b  #0x00,MFP_AER
    move.b  #0x40,MFP_IERB
    move.b  #0x40,MFP_IMRB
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
demo_vars:
    .even
