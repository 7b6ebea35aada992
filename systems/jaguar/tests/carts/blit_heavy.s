| The bench's GPU- and blitter-heavy cartridge: a 320 x 240 CRY background shown through
| an object list the vertical interrupt rebuilds, a 16 x 16 texture with transparent
| holes, and the GPU (blit_heavy_gpu.s) running for good: each field it clears the
| background and has the blitter draw 128 Gouraud rectangles, 128 textured rectangles
| and 128 lines into it (385 blits), then waits for the next field.

        .equ    RESULT, 0x4100          | 0x600D0000 once running
        .equ    FIELDS, 0x4104          | long: vertical interrupts taken
        .equ    DRAWN, 0x4110           | long: fields the GPU has drawn
        .equ    BLITS, 0x4114           | long: blits the GPU has issued
        .equ    LIST, 0x5000
        .equ    TEX, 0x0F0000           | 16 x 16 pixels
        .equ    BACK, 0x100000          | 320 x 240 pixels
        .equ    VMODE, 0xF00028
        .equ    OLP, 0xF00020
        .equ    INT1, 0xF000E0
        .equ    GPURAM, 0xF03000
        .equ    GPUPC, 0xF02110
        .equ    GPUCTRL, 0xF02114

        .globl  start
        .text
        .org    0x400
        .byte   0x04, 0, 0, 0
        .long   start
        .org    0x2000
start:
        move.w  #0x2700, %sr
        lea     0x4000, %sp
        move.l  #vbl, 0x100
        clr.l   FIELDS
        clr.l   DRAWN
        clr.l   BLITS

        | The texture: colour from x and y, zero (transparent) where bit 2 of x ^ y is set.
        lea     TEX, %a0
        moveq   #0, %d1                 | y
1:      moveq   #0, %d2                 | x
2:      move.w  %d2, %d3
        eor.w   %d1, %d3
        moveq   #0, %d4
        btst    #2, %d3
        bne.s   3f
        move.w  %d2, %d4
        lsl.w   #4, %d4
        or.w    %d1, %d4
        lsl.w   #8, %d4
        ori.w   #0x00C0, %d4
3:      move.w  %d4, (%a0)+
        addq.w  #1, %d2
        cmpi.w  #16, %d2
        bne.s   2b
        addq.w  #1, %d1
        cmpi.w  #16, %d1
        bne.s   1b

        | The GPU's program into its RAM, started once: it runs from then on.
        lea     gpu, %a0
        lea     GPURAM, %a1
        move.w  #(gpuEnd - gpu) / 2 - 1, %d0
4:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 4b
        move.l  #GPURAM, GPUPC
        move.l  #1, GPUCTRL

        bsr     buildlist
        move.l  #LIST, %d0
        swap    %d0
        move.l  %d0, OLP
        move.w  #0x06C1, VMODE          | video on, CRY, four clocks a pixel
        move.w  #0x0101, INT1
        move.l  #0x600D0000, RESULT
        move.w  #0x2100, %sr
idle:   stop    #0x2100
        bra.s   idle

vbl:    movem.l %d0/%a0, -(%sp)
        addq.l  #1, FIELDS
        bsr     buildlist
        move.w  #0x0101, INT1
        movem.l (%sp)+, %d0/%a0
        rte

| The background (ypos 46, 240 rows, 80 phrases wide, x 2), then a stop.
buildlist:
        lea     LIST, %a0
        move.l  #0x1000000A, (%a0)+     | data 0x100000, link 0x5010
        move.l  #0x023C0170, (%a0)+
        move.l  #0x00000005, (%a0)+
        move.l  #0x0140C002, (%a0)+
        move.l  #0, (%a0)+              | stop
        move.l  #4, (%a0)+
        rts

        .even
gpu:    .incbin "blit_heavy_gpu.bin"
gpuEnd:
        .even
