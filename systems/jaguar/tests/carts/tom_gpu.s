| Tom's GPU driven by the 68000 (result block: tom_report.inc; GPU code: tom_gpu_gpu.s).
|   0 registers while stopped   G_PC reads back what was written, G_CTRL reads 0x2000 halves
|   1 GPU results               the GPU's sum of squares and quotient in DRAM
|   2 catch-up                  100 mailbox round trips all answered, within 40 halflines
|                               (the GPU runs as the 68000 reads DRAM; VALUES+0 halflines)
|   3 interrupts the GPU        five G_CTRL interrupt-0 writes, five GPU handler runs
|   4 interrupts the 68000      three GPU CPUINT writes, three level-2 GPU interrupts
|   5 stop                      a stopped GPU keeps its PC and answers nothing
|   6 restart                   GO again resumes where it stopped and answers
|   7 division remainder        G_REMAIN shows the remainder of the GPU's 1,000,000 / 7
|   8 latch while masked        with IMASK set by a G_FLAGS write, interrupt 0 waits and
|                               shows in G_CTRL bit 6; clearing IMASK lets it run

        .include "tom_report.inc"
        .equ    GPURAM, 0xF03000
        .equ    GPC, 0xF02110
        .equ    GCTRL, 0xF02114
        .equ    SQUARES, 0x4180
        .equ    QUOTIENT, 0x4184
        .equ    READY, 0x4188
        .equ    REQ, 0x4190
        .equ    REPLY, 0x4194
        .equ    POKES, 0x4198
        .equ    CPUREQ, 0x419C

        HEADER
start:  move.w  #0x2700, %sr
        lea     0x4000, %sp
        BEGIN
        LOAD_GPU

        moveq   #0, %d6
        move.l  #0xF03010, GPC
        cmpi.l  #0xF03010, GPC
        EXPECT  eq
        cmpi.l  #0x20002000, GCTRL
        EXPECT  eq
        VERDICT 0, "registers while stopped"

        moveq   #0, %d6
        move.l  #1, GCTRL               | GO
        move.l  #100000, %d2
1:      tst.l   READY
        bne.s   2f
        subq.l  #1, %d2
        bne.s   1b
2:      tst.l   READY
        EXPECT  ne
        cmpi.l  #338350, SQUARES
        EXPECT  eq
        cmpi.l  #142857, QUOTIENT
        EXPECT  eq
        VERDICT 1, "GPU results"

        moveq   #0, %d6
        move.w  VC, %d4
        moveq   #1, %d1                 | request
1:      move.l  %d1, REQ
        move.l  %d1, %d3
        add.l   %d3, %d3
        add.l   %d1, %d3
        addq.l  #1, %d3                 | the answer: 3n + 1
        move.w  #5000, %d2
2:      cmp.l   REPLY, %d3
        beq.s   3f
        dbra    %d2, 2b
        st      %d6                     | no answer
3:      addq.l  #1, %d1
        cmpi.l  #101, %d1
        bne.s   1b
        move.w  VC, %d5
        andi.w  #0x7FF, %d4
        andi.w  #0x7FF, %d5
        sub.w   %d4, %d5
        bcc.s   4f
        addi.w  #524, %d5               | across the field's end
4:      move.w  %d5, VALUES
        cmpi.w  #40, %d5
        EXPECT  cs
        VERDICT 2, "catch-up"

        moveq   #0, %d6
        moveq   #1, %d1
1:      move.w  #0x0005, GCTRL+2        | GO | interrupt 0
        move.w  #5000, %d2
2:      cmp.l   POKES, %d1
        beq.s   3f
        dbra    %d2, 2b
        st      %d6
3:      addq.l  #1, %d1
        cmpi.l  #6, %d1
        bne.s   1b
        cmpi.l  #5, POKES
        EXPECT  eq
        VERDICT 3, "interrupts the GPU"

        moveq   #0, %d6
        move.w  #0x0303, INT1           | video and GPU interrupts
        move.w  #0x2100, %sr
        moveq   #1, %d1
1:      move.l  #1, CPUREQ
        move.w  #5000, %d2
2:      cmp.w   NGPU, %d1
        beq.s   3f
        dbra    %d2, 2b
        st      %d6
3:      addq.w  #1, %d1
        cmpi.w  #4, %d1
        bne.s   1b
        cmpi.w  #3, NGPU
        EXPECT  eq
        VERDICT 4, "interrupts the 68000"

        moveq   #0, %d6
        move.l  POKES, %d3
        move.l  #0x19, 0xF02100         | IMASK, interrupt 0 enabled, Z (the idle loop's own)
        move.w  #0x0005, GCTRL+2
        move.w  GCTRL+2, %d0
        move.w  %d0, VALUES+12
        cmpi.w  #0x2045, %d0
        EXPECT  eq
        move.w  #200, %d2               | the GPU runs as this loop reads DRAM
1:      tst.l   POKES
        dbra    %d2, 1b
        cmp.l   POKES, %d3
        EXPECT  eq
        move.l  #0x11, 0xF02100         | IMASK off
        addq.l  #1, %d3
        move.w  #5000, %d2
2:      cmp.l   POKES, %d3
        dbeq    %d2, 2b
        EXPECT  eq
        cmpi.w  #0x2005, GCTRL+2
        EXPECT  eq
        VERDICT 8, "latch while masked"

        moveq   #0, %d6
        move.l  #0, GCTRL
        move.l  GPC, %d1
        move.l  %d1, VALUES+4
        move.l  #1000, REQ
        WAITFIELDS 2
        cmp.l   GPC, %d1
        EXPECT  eq
        cmpi.l  #0x20002000, GCTRL
        EXPECT  eq
        cmpi.l  #301, REPLY             | still the last answer
        EXPECT  eq
        cmpi.l  #0xF03000, %d1
        EXPECT  cc
        VERDICT 5, "stop"

        moveq   #0, %d6
        move.l  #1, GCTRL
        WAITFIELDS 1
        cmpi.l  #3001, REPLY
        EXPECT  eq
        VERDICT 6, "restart"

        moveq   #0, %d6
        move.l  0xF0211C, %d0
        move.l  %d0, VALUES+8
        cmpi.l  #1, %d0
        EXPECT  eq
        VERDICT 7, "division remainder"

        FINISH
        ROUTINES

        .even
gpucode:
        .incbin "tom_gpu_gpu.bin"
gpuend:
        .even
