| The stand-in Mega-CD firmware of the tests. The main CPU copies the sub-CPU program
| (sub.s) into program RAM through the window, releases the sub CPU, hands it word RAM,
| says go through command word 0, raises the sub CPU's level-2 interrupt when asked,
| waits for the sub program's checks, takes word RAM back and shows the graphics
| unit's image by VDP transfer from word RAM. Result word at 0xFF0000: 0x600D when
| all passed, else the sub program's failed check (or 0xBAD0 + the main CPU's stage).

        .equ    RESULT, 0xFF0000
        .equ    VDATA, 0xC00000
        .equ    VCTRL, 0xC00004

        .text
vectors:
        .long   0x00FFFE00, start
        .rept   28
        .long   exception
        .endr
        .long   vint                    | level 6
        .rept   33
        .long   exception
        .endr
        .org    0x100
        .ascii  "SEGA MEGA-CD    "

exception:
vint:   rte

start:  move.w  #0x2700,%sr
        clr.w   RESULT
        move.b  #0x02,0xA12001          | hold the sub CPU
        move.b  #0x00,0xA12003          | program RAM bank 0 in the window
        lea     subimage,%a0
        lea     0x020000,%a1
        move.w  #(subend-subimage)/2-1,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        move.b  #0x01,0xA12001          | run: it takes its reset
        move.b  #0x02,0xA12003          | word RAM to the sub CPU
        move.w  #1,0xA12010             | go
        move.l  #3000000,%d1
1:      cmpi.w  #1,0xA12024             | ready for the level-2 interrupt
        beq.s   2f
        subq.l  #1,%d1
        bne.s   1b
        move.w  #0xBAD1,%d0
        bra     fail
2:      move.b  #0x01,0xA12000          | IFL2
1:      move.w  0xA12020,%d0            | the sub program's verdict
        beq.s   1b
        cmpi.w  #0x600D,%d0
        bne     fail
1:      btst    #0,0xA12003             | RET: word RAM is back
        beq.s   1b
| The picture: 8 x 8 cells from word RAM 0x20000 (main address 0x220000) as tiles 1-64.
        lea     VCTRL,%a0
        move.w  #0x8004,(%a0)
        move.w  #0x8174,(%a0)           | display, vertical interrupt, DMA, mode 5
        move.w  #0x8230,(%a0)           | plane A at 0xC000
        move.w  #0x8407,(%a0)
        move.w  #0x8C81,(%a0)           | H40
        move.w  #0x8D3F,(%a0)
        move.w  #0x8F02,(%a0)
        move.w  #0x9001,(%a0)           | 64 x 32 planes
        move.l  #0xC0000000,(%a0)
        lea     palette,%a1
        moveq   #15,%d0
1:      move.w  (%a1)+,VDATA
        dbra    %d0,1b
        move.w  #0x9300,(%a0)           | 1,024 words
        move.w  #0x9404,(%a0)
        move.w  #0x9500,(%a0)           | from 0x220000
        move.w  #0x9600,(%a0)
        move.w  #0x9711,(%a0)
        move.l  #0x40200080,(%a0)       | to VRAM 0x0020
        moveq   #0,%d2                  | row
3:      move.l  %d2,%d0
        lsl.l   #7,%d0
        addi.l  #0xC000,%d0
        move.l  %d0,%d1
        andi.l  #0x3FFF,%d0
        swap    %d0
        rol.w   #2,%d1                  | address bits 15-14 into bits 1-0
        andi.w  #3,%d1
        or.w    %d1,%d0
        ori.l   #0x40000000,%d0
        move.l  %d0,(%a0)
        moveq   #0,%d3                  | column
2:      move.w  %d3,%d0
        lsl.w   #3,%d0
        add.w   %d2,%d0
        addq.w  #1,%d0
        move.w  %d0,VDATA
        addq.w  #1,%d3
        cmpi.w  #8,%d3
        bne.s   2b
        addq.w  #1,%d2
        cmpi.w  #8,%d2
        bne.s   3b
        move.w  #0x600D,RESULT
        move.w  #0x2000,%sr
1:      stop    #0x2000
        bra.s   1b

fail:   move.w  %d0,RESULT
1:      bra.s   1b

palette:
        .word   0x000,0x222,0x444,0x666,0x888,0xAAA,0xCCC,0xEEE
        .word   0x00E,0x0E0,0xE00,0x0EE,0xEE0,0xE0E,0x08E,0x8E0

        .align  2
subimage:
        .incbin "sub.bin"
        .align  2
subend:
