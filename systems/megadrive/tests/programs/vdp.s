| VDP test program: port access to VRAM, CRAM and VSRAM, 68000-to-VRAM DMA, VRAM
| fill and copy byte order, the status word and its DMA busy bit, and the vertical and
| horizontal interrupt points (V counter at the vertical interrupt, 225 horizontal
| interrupts per frame with register 10 = 0).

        .include "md.inc"

        .equ    vcount, 0xFF0100
        .equ    vhv, 0xFF0102
        .equ    hcount, 0xFF0104
        .equ    hsnap, 0xFF0106
        .equ    DMASRC, 0x1000

        .text
        header_top "VDP TEST", "J"
        no_save_memory
        header_bottom "JUE"

start:  move.w  #0x2700,%sr
        move.w  #0x8004,VCTRL
        move.w  #0x8134,VCTRL           | DMA on, display off, vertical interrupt on
        move.w  #0x8C00,VCTRL           | H32
        move.w  #0x8F02,VCTRL
| 1: VRAM write and read
        moveq   #1,%d7
        move.l  #0x40000000,VCTRL
        move.w  #0x1234,VDATA
        move.l  #0x00000000,VCTRL
        cmpi.w  #0x1234,VDATA
        bne     fail
| 2: CRAM keeps 0x0EEE of 0xFFFF
        moveq   #2,%d7
        move.l  #0xC0000000,VCTRL
        move.w  #0xFFFF,VDATA
        move.l  #0x00000020,VCTRL
        cmpi.w  #0x0EEE,VDATA
        bne     fail
| 3: VSRAM keeps 0x07FF
        moveq   #3,%d7
        move.l  #0x40000010,VCTRL
        move.w  #0xFFFF,VDATA
        move.l  #0x00000010,VCTRL
        cmpi.w  #0x07FF,VDATA
        bne     fail
| 4: DMA of four words from ROM to VRAM 0x1000
        moveq   #4,%d7
        move.w  #0x9304,VCTRL
        move.w  #0x9400,VCTRL
        move.w  #0x9500+((DMASRC>>1)&0xFF),VCTRL
        move.w  #0x9600+((DMASRC>>9)&0xFF),VCTRL
        move.w  #0x9700+((DMASRC>>17)&0x7F),VCTRL
        move.l  #0x50000080,VCTRL
        move.l  #0x10000000,VCTRL
        lea     DMASRC,%a0
        moveq   #3,%d1
1:      move.w  VDATA,%d0
        cmp.w   (%a0)+,%d0
        bne     fail
        dbra    %d1,1b
| 5: VRAM fill of 2 bytes at 0x2000 with increment 1
        moveq   #5,%d7
        move.w  #0x8F01,VCTRL
        move.w  #0x9302,VCTRL
        move.w  #0x9400,VCTRL
        move.w  #0x9780,VCTRL
        move.l  #0x60000080,VCTRL
        move.w  #0xAB00,VDATA
        move.w  #0x8F02,VCTRL
        move.l  #0x20000000,VCTRL
        cmpi.w  #0xAB00,VDATA
        bne     fail
        cmpi.w  #0x00AB,VDATA
        bne     fail
| 6: VRAM copy of 2 bytes from 0x2000 to 0x3000
        moveq   #6,%d7
        move.w  #0x8F01,VCTRL
        move.w  #0x9302,VCTRL
        move.w  #0x9400,VCTRL
        move.w  #0x9500,VCTRL
        move.w  #0x9620,VCTRL
        move.w  #0x97C0,VCTRL
        move.l  #0x300000C0,VCTRL
        move.w  #0x8F02,VCTRL
        move.l  #0x30000000,VCTRL
        cmpi.w  #0xAB00,VDATA
        bne     fail
| 7: status word: fixed bits, NTSC
        moveq   #7,%d7
        move.w  VCTRL,%d0
        move.w  %d0,%d1
        andi.w  #0x3600,%d1
        cmpi.w  #0x3600,%d1
        bne     fail
        btst    #0,%d0
        bne     fail
| 8: a long fill shows the busy bit until it is done
        moveq   #8,%d7
        move.w  #0x8F01,VCTRL
        move.w  #0x9300,VCTRL
        move.w  #0x9410,VCTRL
        move.w  #0x9780,VCTRL
        move.l  #0x40000082,VCTRL
        move.w  #0x0000,VDATA
        move.w  VCTRL,%d0
        btst    #1,%d0
        beq     fail
        move.l  #0,%d2
2:      addq.l  #1,%d2
        cmpi.l  #100000,%d2
        beq     fail
        move.w  VCTRL,%d0
        btst    #1,%d0
        bne.s   2b
        cmpi.l  #50,%d2
        blo     fail
        move.w  #0x8F02,VCTRL
| 9: vertical interrupt at V = 0xE0
        moveq   #9,%d7
        clr.w   vcount
        move.w  #0x8164,VCTRL           | display on, vertical interrupt on
        move.w  #0x2000,%sr
        move.l  #0,%d2
3:      addq.l  #1,%d2
        cmpi.l  #200000,%d2
        beq     fail
        cmpi.w  #2,vcount
        blo.s   3b
        cmpi.b  #0xE0,vhv
        bne     fail
| 10: register 10 = 0 gives 225 horizontal interrupts per frame
        moveq   #10,%d7
        move.w  #0x8A00,VCTRL
        move.w  #0x8014,VCTRL
        clr.w   vcount
        move.l  #0,%d2
4:      addq.l  #1,%d2
        cmpi.l  #400000,%d2
        beq     fail
        cmpi.w  #3,vcount
        blo.s   4b
        cmpi.w  #225,hsnap
        bne     fail
        move.w  #0x8004,VCTRL
        bra     pass

vint:   addq.w  #1,vcount
        move.w  VHV,vhv
        move.w  hcount,hsnap
        clr.w   hcount
        rte
hint:   addq.w  #1,hcount
        rte

        report_routines
passtext: .asciz "vdp: ports, dma, fill, copy, status, interrupts"
failtext: .asciz "vdp: failed"

        .org    DMASRC
        .word   0x1111, 0x2222, 0x3333, 0x4444
