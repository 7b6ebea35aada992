| Vantile's test Kickstart: a 256 KiB ROM at 0xF80000 whose first two long words
| (seen at 0 through the overlay) start it. It turns the overlay off through CIA A,
| runs the hardware test programs (each leaves 'PASS' or 'FAIL' and a failure number
| at 0x400 + 8 * n in chip memory), then shows the display scene chosen by the long
| word at ROM offset 0x10 (0: none) and answers the keyboard forever.
|
| Chip memory: 0x400 results, 0x500 clock digits, 0x600 key count and bytes,
| 0x700 frame counter, 0x1000 copper lists, 0x2000 sprites, 0x3000 samples,
| 0x4000 blitter results, 0x10000 bitplanes (0x5000 apart); for boot blocks an exec base
| at 0x1800 (its jump table below it), the trackdisk request at 0x1B00, low in chip
| memory as the real Kickstart's allocations are: the track buffer at 0x5000, the boot
| block at 0x8800, the boot task's stacks below 0xC000 (supervisor) and 0xF000 (user)
| and the boot screen's copper list at 0xF000. Programs may load from 0x10000 up.

        .equ    CUSTOM, 0xDFF000
        .ifdef  CPU020
        .equ    FRAMEBYTES, 8           | a trap's frame: SR, PC and the format word
        .else
        .equ    FRAMEBYTES, 6
        .endif
        .equ    CIAA, 0xBFE001
        .equ    CIAB, 0xBFD000
        .equ    PASSW, 0x50415353
        .equ    FAILW, 0x4641494C
        .equ    RESULTS, 0x400
        .equ    CLOCK, 0x500
        .equ    KEYS, 0x600
        .equ    FRAMES, 0x700
        .equ    IRQ3COUNT, 0x704
        .equ    IRQ2COUNT, 0x708
        .equ    COPLIST, 0x1000
        .equ    SPRITES, 0x2000
        .equ    SAMPLES, 0x3000
        .equ    BLITBUF, 0x4000
        .equ    PLANES, 0x10000
        .equ    PLANESTEP, 0x5000

        .text
rom:
        .long   0x0007FF00, start
        .long   0, 0
scene:  .long   0                       | patched by the tests: display scene number
        .ascii  "vantile test kickstart"
        .even

| ---------------------------------------------------------------------------
start:
        move.w  #0x2700,%sr
        lea     0x7FF00,%sp
        lea     CUSTOM,%a6
        move.w  #0x7FFF,0x9A(%a6)       | INTENA off
        move.w  #0x7FFF,0x9C(%a6)       | INTREQ clear
        move.w  #0x7FFF,0x96(%a6)       | DMA off
        move.b  #3,CIAA+0x200           | DDRA: OVL and LED outputs
        move.b  #2,CIAA                 | OVL low: chip memory at 0; LED off (filter off)
        | exception vectors in chip memory
        lea     0x8,%a0
        move.w  #253,%d0
1:      move.l  #unexpected,(%a0)+
        dbra    %d0,1b
        move.l  #irq3,0x6C
        move.l  #irq2,0x68
        lea     RESULTS,%a0
        move.w  #63,%d0
2:      clr.l   (%a0)+
        dbra    %d0,2b
        clr.l   FRAMES
        clr.w   KEYS

        moveq   #0,%d6
        bsr     t_map
        moveq   #1,%d6
        bsr     t_cia
        moveq   #2,%d6
        bsr     t_irq
        moveq   #3,%d6
        bsr     t_copper
        moveq   #4,%d6
        bsr     t_blitter
        moveq   #5,%d6
        bsr     t_expansion
        moveq   #6,%d6
        bsr     t_clock
        moveq   #7,%d6
        bsr     t_paula

        bsr     exec_setup
        bsr     floppy_boot
after_boot:
        move.l  scene,%d0
        beq     idle
        bsr     setup_scene
idle:
        move.w  #0xC028,0x9A(%a6)       | INTEN, VERTB, PORTS
        move.w  #0x2000,%sr
idleloop:
        bsr     keyboard
        bra     idleloop

| pass/fail: %d6 = test number, %d7 = failure number (0 passes)
report:
        lea     RESULTS,%a0
        move.l  %d6,%d0
        lsl.l   #3,%d0
        add.l   %d0,%a0
        tst.l   %d7
        bne     1f
        move.l  #PASSW,(%a0)+
        clr.l   (%a0)
        rts
1:      move.l  #FAILW,(%a0)+
        move.l  %d7,(%a0)
        rts

unexpected:
        move.l  #0xDEAD,RESULTS+0xF8
        move.l  2(%sp),RESULTS+0xFC
        rte

| ---------------------------------------------------------------------------
| 0: map and mirrors (512 KiB chip, 256 KiB ROM, 512 KiB slow memory)
t_map:
        moveq   #1,%d7
        move.l  #0x12345678,0x100
        cmpi.l  #0x12345678,0x080100
        bne     9f
        moveq   #2,%d7
        cmpi.l  #0x12345678,0x180100
        bne     9f
        moveq   #3,%d7
        move.l  0xF80000,%d0
        cmp.l   0xFC0000,%d0
        bne     9f
        moveq   #4,%d7
        move.w  0xA00000,%d0            | open bus reads 0
        bne     9f
        moveq   #5,%d7
        move.l  #0xCAFEF00D,0xC00000
        cmpi.l  #0xCAFEF00D,0xC00000
        bne     9f
        moveq   #6,%d7
        moveq   #0,%d7
9:      bra     report

| ---------------------------------------------------------------------------
| 1: CIA timers, TOD latch, ICR, PB6 toggle
t_cia:
        lea     CIAA,%a0
        lea     CIAB,%a1
        moveq   #1,%d7
        tst.b   0xD00(%a0)              | clear ICR
        move.b  #0x08,0xE00(%a0)        | CRA: one-shot, stopped
        move.b  #100,0x400(%a0)
        move.b  #0,0x500(%a0)           | high latch of a stopped one-shot starts it
        btst    #0,0xE00(%a0)
        beq     9f
        moveq   #2,%d7
        move.w  #2000,%d0
1:      btst    #0,0xD00(%a0)
        bne     2f
        dbra    %d0,1b
        bra     9f
2:      moveq   #3,%d7
        btst    #0,0xE00(%a0)           | one-shot stopped itself
        bne     9f
        | continuous with PB6 toggle: PB6 changes after underflows
        moveq   #4,%d7
        move.b  #40,0x400(%a0)
        move.b  #0,0x500(%a0)
        move.b  #0x17,0xE00(%a0)        | load, start, PBON, toggle, continuous
        move.b  0x100(%a0),%d1
        and.b   #0x40,%d1
        move.w  #2000,%d0
3:      move.b  0x100(%a0),%d2
        and.b   #0x40,%d2
        cmp.b   %d1,%d2
        bne     4f
        dbra    %d0,3b
        bra     9f
4:      move.b  #0x00,0xE00(%a0)        | stop
        | TOD of CIA B counts lines: read high (latches), mid, low
        moveq   #5,%d7
        move.b  0xA00(%a1),%d0
        move.b  0x900(%a1),%d1
        move.b  0x800(%a1),%d2
        move.b  0x800(%a1),%d3
        cmp.b   %d2,%d3                 | after release the counter moves on (or equals)
        bcs     9f
        | ICR: a masked flag asserts the interrupt as soon as its mask bit is set
        moveq   #6,%d7
        tst.b   0xD00(%a1)
        move.b  #0x7F,0xD00(%a1)
        move.b  #0x09,0xE00(%a1)        | timer A one-shot, latch from before
        move.b  #10,0x400(%a1)
        move.b  #0,0x500(%a1)
        move.w  #500,%d0
5:      dbra    %d0,5b
        move.w  0x1E(%a6),%d0
        btst    #13,%d0                 | no EXTER yet: the source is masked
        bne     9f
        moveq   #7,%d7
        move.b  #0x81,0xD00(%a1)
        move.w  0x1E(%a6),%d0
        btst    #13,%d0
        beq     9f
        moveq   #8,%d7
        tst.b   0xD00(%a1)              | reading ICR releases the line
        move.w  #0x2000,0x9C(%a6)
        move.w  0x1E(%a6),%d0
        btst    #13,%d0
        bne     9f
        move.b  #0x7F,0xD00(%a1)
        moveq   #0,%d7
9:      bra     report

| ---------------------------------------------------------------------------
| 2: interrupt levels and INTREQ re-assertion
t_irq:
        moveq   #1,%d7
        clr.l   IRQ3COUNT
        move.w  #0xC020,0x9A(%a6)       | INTEN + VERTB
        move.w  #0x2000,%sr
        move.l  #200000,%d0
1:      tst.l   IRQ3COUNT
        bne     2f
        subq.l  #1,%d0
        bne     1b
        bra     8f
2:      moveq   #2,%d7
        move.w  #0x2700,%sr
        move.w  #0x0020,0x9A(%a6)
        | CIA A timer A with its mask set: INTREQ PORTS comes back after clearing
        lea     CIAA,%a0
        tst.b   0xD00(%a0)
        move.b  #0x81,0xD00(%a0)
        move.b  #0x08,0xE00(%a0)
        move.b  #5,0x400(%a0)
        move.b  #0,0x500(%a0)
        move.w  #500,%d0
3:      dbra    %d0,3b
        move.w  0x1E(%a6),%d0
        btst    #3,%d0
        beq     8f
        moveq   #3,%d7
        move.w  #0x0008,0x9C(%a6)
        move.w  0x1E(%a6),%d0
        btst    #3,%d0                  | still active: set again
        beq     8f
        moveq   #4,%d7
        tst.b   0xD00(%a0)
        move.w  #0x0008,0x9C(%a6)
        move.w  0x1E(%a6),%d0
        btst    #3,%d0
        bne     8f
        move.b  #0x01,0xD00(%a0)        | timer A mask off again
        moveq   #0,%d7
8:      move.w  #0x2700,%sr
        move.w  #0x7FFF,0x9A(%a6)
        bra     report

irq3:
        move.w  %d0,-(%sp)
        move.w  0x1E(%a6),%d0
        btst    #5,%d0
        beq     1f
        addq.l  #1,IRQ3COUNT
        addq.l  #1,FRAMES
        move.w  #0x0020,0x9C(%a6)
        bsr     frame_work
1:      move.w  #0x0050,0x9C(%a6)       | BLIT, COPER
        move.w  (%sp)+,%d0
        rte

irq2:
        addq.l  #1,IRQ2COUNT
        move.w  #0x0008,0x9C(%a6)
        rte

| ---------------------------------------------------------------------------
| 3: copper MOVE, WAIT, SKIP and CDANG
t_copper:
        lea     COPLIST,%a0
        move.l  #0x2801FFFE,(%a0)+      | WAIT line 0x28
        move.l  #0x009C8010,(%a0)+      | INTREQ set COPER
        move.l  #0x0001FFFF,(%a0)+      | SKIP line 0: reached, so the next MOVE goes
        move.l  #0x009C8004,(%a0)+      | (skipped) INTREQ set SOFT
        move.l  #0x00408000,(%a0)+      | BLTCON0 without CDANG: stops the copper
        move.l  #0x009C8001,(%a0)+      | never: INTREQ set TBE
        move.l  #0xFFFFFFFE,(%a0)+
        move.w  #0x7FFF,0x9C(%a6)
        clr.w   0x2E(%a6)
        move.l  #COPLIST,0x80(%a6)
        | wait for line 0x10 so the list starts above its WAIT
1:      move.w  0x06(%a6),%d0
        lsr.w   #8,%d0
        cmp.w   #0x10,%d0
        bne     1b
        move.w  %d0,0x88(%a6)           | COPJMP1
        move.w  #0x8280,0x96(%a6)       | DMAEN + COPEN
        moveq   #1,%d7
        move.l  #100000,%d1
2:      move.w  0x1E(%a6),%d0
        btst    #4,%d0
        bne     3f
        subq.l  #1,%d1
        bne     2b
        bra     9f
3:      moveq   #2,%d7
        move.w  0x06(%a6),%d0           | the MOVE came after the WAIT's line
        lsr.w   #8,%d0
        cmp.w   #0x28,%d0
        bcs     9f
        move.w  #2000,%d1
4:      dbra    %d1,4b
        moveq   #3,%d7
        move.w  0x1E(%a6),%d0
        btst    #2,%d0                  | SOFT skipped
        bne     9f
        moveq   #4,%d7
        btst    #0,%d0                  | the copper stopped at BLTCON0
        bne     9f
        moveq   #0,%d7
9:      move.w  #0x0080,0x96(%a6)
        move.w  #0x7FFF,0x9C(%a6)
        bra     report

| ---------------------------------------------------------------------------
| 4: blitter: copy with shift, minterm, masks, fill, line, descending. Results at
| BLITBUF + 0x100 onwards are checked by the tests; here only BZERO and BBUSY.
t_blitter:
        lea     BLITBUF,%a0
        move.l  #0x12345678,(%a0)
        move.l  #0x9ABCDEF0,4(%a0)
        move.w  #0x0204,8(%a0)          | fill source: bits 2 and 9
        move.w  #0x8240,0x96(%a6)       | DMAEN + BLTEN
        | copy A -> D with ASH 4, two words, masks all on
        move.l  #0x49F00000,0x40(%a6)   | BLTCON0 ASH4 USEA USED D=A; BLTCON1 0
        move.l  #0xFFFFFFFF,0x44(%a6)
        move.l  #BLITBUF,0x50(%a6)
        move.l  #BLITBUF+0x100,0x54(%a6)
        clr.l   0x64(%a6)
        move.w  #(1<<6)+2,0x58(%a6)
        bsr     blitwait
        | A AND NOT C into D with first-word mask 0x0FF0 (one word)
        move.w  #0x0B30,0x40(%a6)       | USEA USEC USED, minterm A & ~B (B data 0): A
        clr.w   0x42(%a6)
        move.w  #0x0FF0,0x44(%a6)
        move.w  #0xFFFF,0x46(%a6)
        move.l  #BLITBUF+4,0x50(%a6)
        move.l  #BLITBUF,0x48(%a6)
        move.l  #BLITBUF+0x104,0x54(%a6)
        clr.w   0x72(%a6)               | B data 0
        move.w  #(1<<6)+1,0x58(%a6)
        bsr     blitwait
        | exclusive and inclusive fill of bits 2 and 9
        move.l  #0x09F00012,0x40(%a6)   | A -> D, EFE
        move.l  #0xFFFFFFFF,0x44(%a6)
        move.l  #BLITBUF+8,0x50(%a6)
        move.l  #BLITBUF+0x106,0x54(%a6)
        move.w  #(1<<6)+1,0x58(%a6)
        bsr     blitwait
        move.l  #0x09F0000A,0x40(%a6)   | A -> D, IFE
        move.l  #BLITBUF+8,0x50(%a6)
        move.l  #BLITBUF+0x108,0x54(%a6)
        move.w  #(1<<6)+1,0x58(%a6)
        bsr     blitwait
        | D-only clear of 4 words: BZERO set afterwards
        move.l  #0x01000000,0x40(%a6)
        move.l  #BLITBUF+0x110,0x54(%a6)
        move.w  #(1<<6)+4,0x58(%a6)
        bsr     blitwait
        moveq   #1,%d7
        move.w  0x02(%a6),%d0
        btst    #13,%d0
        beq     9f
        | a line from (0,0) to (15,3) in a 4-word-wide area at BLITBUF + 0x200: one
        | column per pixel (SUD), right and down, error terms doubled
        move.w  #0x8000,0x74(%a6)       | A data: single pixel
        move.w  #0xFFFF,0x72(%a6)       | B texture solid
        move.w  #0xFFFF,0x44(%a6)
        move.w  #0xFFFF,0x46(%a6)
        move.w  #8,0x60(%a6)            | C and D modulo: 8 bytes per row
        move.w  #8,0x66(%a6)
        move.w  #4*3,0x62(%a6)          | B mod = 4*dy
        move.w  #4*3-4*15,0x64(%a6)     | A mod = 4*(dy-dx)
        move.l  #4*3-2*15,0x50(%a6)     | A pointer = 4*dy-2*dx (error term)
        move.l  #BLITBUF+0x200,0x48(%a6)
        move.l  #BLITBUF+0x200,0x54(%a6)
        move.w  #0x0BCA,0x40(%a6)       | ASH 0, USEA USEC USED, minterm 0xCA
        move.w  #0x0051,0x42(%a6)       | LINE, SUD, SIGN from error sign
        move.w  #(16<<6)+2,0x58(%a6)
        bsr     blitwait
        moveq   #0,%d7
9:      move.w  #0x0240,0x96(%a6)
        bra     report

blitwait:
        tst.w   0x02(%a6)               | first read after start
1:      btst    #14-8,0x02(%a6)
        bne     1b
        rts

| ---------------------------------------------------------------------------
| 5: fast memory through autoconfiguration (skipped when no board answers)
t_expansion:
        moveq   #0,%d7
        move.w  0xE80000,%d0
        cmp.w   #0xFFFF,%d0
        beq     8f
        moveq   #1,%d7
        cmp.w   #0xEFFF,%d0
        bne     9f
        move.b  #0x00,0xE8004A
        move.b  #0x20,0xE80048          | base 0x200000
        moveq   #2,%d7
        move.l  #0x600DF00D,0x200000
        cmpi.l  #0x600DF00D,0x200000
        bne     9f
        moveq   #3,%d7
        move.w  0xE80000,%d0            | board configured: window empty
        cmp.w   #0xFFFF,%d0
        bne     9f
        moveq   #0,%d7
9:      bra     report
8:      lea     RESULTS,%a0
        move.l  %d6,%d0
        lsl.l   #3,%d0
        add.l   %d0,%a0
        move.l  #0x4E4F4E45,(%a0)+      | 'NONE'
        clr.l   (%a0)
        rts

| ---------------------------------------------------------------------------
| 6: battery clock digits copied to CLOCK (13 bytes)
t_clock:
        lea     0xDC0000,%a0
        lea     CLOCK,%a1
        moveq   #12,%d0
1:      move.w  (%a0),%d1
        and.b   #15,%d1
        move.b  %d1,(%a1)+
        addq.l  #4,%a0
        dbra    %d0,1b
        moveq   #0,%d7
        bra     report

| ---------------------------------------------------------------------------
| 7: Paula: a CPU-driven channel asks for its next word, a DMA block ends with its
| channel interrupt
t_paula:
        move.w  #0x7FFF,0x9C(%a6)
        move.w  #100,0xA6(%a6)
        move.w  #64,0xA8(%a6)
        move.w  #0x7F80,0xAA(%a6)       | AUD0DAT starts the channel
        moveq   #1,%d7
        move.w  #5000,%d1
1:      move.w  0x1E(%a6),%d0
        btst    #7,%d0
        bne     2f
        dbra    %d1,1b
        bra     9f
2:      move.w  #0x0080,0x9C(%a6)
        clr.w   0xA8(%a6)               | silent: the stopped channel holds its last byte (-128)
        lea     SAMPLES,%a0
        move.l  #0x40C040C0,(%a0)
        move.l  #0x40C040C0,4(%a0)
        move.l  #SAMPLES,0xB0(%a6)      | AUD1LC
        move.w  #4,0xB4(%a6)            | 4 words
        move.w  #124,0xB6(%a6)
        move.w  #40,0xB8(%a6)
        move.w  #0x8202,0x96(%a6)       | DMAEN + AUD1EN
        moveq   #2,%d7
        move.l  #50000,%d1
3:      move.w  0x1E(%a6),%d0
        btst    #8,%d0
        bne     4f
        subq.l  #1,%d1
        bne     3b
        bra     9f
4:      move.w  #0x0002,0x96(%a6)
        move.w  #0x0100,0x9C(%a6)
        moveq   #0,%d7
9:      bra     report

| ---------------------------------------------------------------------------
| Floppy boot: DF0's track 0 by disk DMA with WORDSYNC, sectors 0 and 1 decoded to
| BOOTBLOCK; with "DOS" there the boot code at offset 12 runs as on the real Kickstart,
| in the boot task: user mode, interrupts on at level 0 (VERTB and PORTS enabled, each
| acknowledged by BOOTIRQ), a stack of its own (USERSTACK; the system stack below
| SYSSTACK), the boot screen's display (DMA with copper and bitplanes on, DDFSTRT 0x38,
| DDFSTOP 0xD0, no planes), %a6 = the exec base (see exec_setup), %a1 = the trackdisk
| request that read the boot block; besides, %a5 = this ROM's track reader (see
| readtrack). A return with D0 = 0 jumps to the entry in %a0 with %a6 = the exec base;
| any other comes back here (trap #15, boot_back). No disk: back at once.
        .equ    TRACKBUF, 0x5000        | 2 * 6900 bytes of MFM (readtrack and DoIO)
        .equ    BOOTBLOCK, 0x8800       | 1 KiB, then readtrack's sectors to 0xA200
        .equ    SYSSTACK, 0xC000
        .equ    USERSTACK, 0xF000
        .equ    BOOTCOPPER, 0xF000
        .equ    BOOTSTATE, 0x70E        | 1 no disk, 2 not DOS, 3 booted
floppy_boot:
        lea     CIAB,%a1
        lea     CIAA,%a0
        move.b  #0xFF,0x100(%a1)        | PRB: nothing selected
        move.b  #0xFF,0x300(%a1)        | DDRB: all outputs
        move.b  #0x7F,0x100(%a1)        | motor line low
        move.b  #0x77,0x100(%a1)        | select DF0: motor latched on
        move.b  #0x75,0x100(%a1)        | direction in
        move.b  #0x74,0x100(%a1)        | step
        move.b  #0x75,0x100(%a1)
        move.b  #0x77,0x100(%a1)        | direction out
        move.b  #0x76,0x100(%a1)        | step back to cylinder 0
        move.b  #0x77,0x100(%a1)
        move.w  #1,BOOTSTATE
        btst    #2,(%a0)                | /CHNG still low: no disk
        beq     9f
        move.l  #1000000,%d0
1:      btst    #5,(%a0)                | wait for /RDY
        beq     2f
        subq.l  #1,%d0
        bne     1b
        bra     9f
2:      moveq   #0,%d0                  | track 0
        bsr     readtrack
        lea     BOOTBLOCK+0x400,%a2     | sectors 0 and 1 make the boot block
        lea     BOOTBLOCK,%a3
        move.w  #255,%d3
3:      move.l  (%a2)+,(%a3)+
        dbra    %d3,3b
        move.w  #2,BOOTSTATE
        cmpi.b  #'D',BOOTBLOCK
        bne     9f
        cmpi.b  #'O',BOOTBLOCK+1
        bne     9f
        cmpi.b  #'S',BOOTBLOCK+2
        bne     9f
        move.w  #3,BOOTSTATE
        bsr     boot_request
        bsr     boot_task
        lea     EXECBASE,%a6
        lea     readtrack,%a5
        jsr     BOOTBLOCK+12
        tst.l   %d0
        bne     4f
        bsr     td_off
        lea     EXECBASE,%a6
        jmp     (%a0)
4:      trap    #15
9:      lea     CUSTOM,%a6
        lea     CIAB,%a1
        move.b  #0xFF,0x100(%a1)        | deselect, motor off
        move.b  #0xF7,0x100(%a1)
        move.b  #0xFF,0x100(%a1)
        rts

| The code from here to the keyboard keeps its places modulo 256 bytes from before the
| boot task was added (boot_task and the rest are at the end): the 68020's instruction
| cache maps it as it did, so start-up takes the time it took.
        .org    0x8CE

| ---------------------------------------------------------------------------
| A minimal exec for boot blocks: a library base at EXECBASE (also at address 4) whose
| jump table answers every call with D0 = 0, except DoIO and SendIO (trackdisk on DF0,
| done at once), CheckIO, WaitIO and FindResident (a resident whose init comes back to
| this ROM: there is no AmigaDOS to start).
        .equ    EXECBASE, 0x1800
        .equ    LVOS, 140               | jump table entries below EXECBASE
        .equ    IOREQ, 0x1B00           | the boot block's IOStdReq
        .equ    TDDEVICE, 0x1B40
        .equ    TDUNIT, 0x1B80
        .equ    TDCYL, 0x1BC0           | the head's cylinder, -1 until known
        .equ    TDFOUND, 0x1BC2         | sectors of the request found on the track
        .equ    TDTRIES, 0x1BC4
        .equ    RAWBUF, TRACKBUF        | DoIO's MFM buffer
exec_setup:
        lea     EXECBASE,%a0
        move.l  %a0,%a1
        move.w  #LVOS-1,%d0
1:      move.l  #exec_stub,-(%a1)
        move.w  #0x4EF9,-(%a1)          | jmp absolute long
        dbra    %d0,1b
        move.l  #exec_findres,-96+2(%a0)
        move.l  #td_doio,-456+2(%a0)    | DoIO
        move.l  #td_doio,-462+2(%a0)    | SendIO: finished before it returns
        move.l  #exec_checkio,-468+2(%a0)
        move.l  #exec_waitio,-474+2(%a0)
        move.w  #0x27F,%d0
2:      clr.b   (%a0,%d0.w)
        dbra    %d0,2b
        move.b  #9,8(%a0)               | NT_LIBRARY
        move.w  #34,20(%a0)             | lib_Version
        move.l  %a0,%d0
        not.l   %d0
        move.l  %d0,38(%a0)             | ChkBase
        move.l  #0x80000,62(%a0)        | MaxLocMem
        move.l  %a0,4
        move.w  #-1,TDCYL
        rts

exec_stub:
        moveq   #0,%d0
        rts
exec_checkio:
        move.l  %a1,%d0                 | every request is done
        rts
exec_waitio:
        move.b  31(%a1),%d0
        ext.w   %d0
        ext.l   %d0
        rts
exec_findres:
        lea     dos_resident,%a0
        move.l  %a0,%d0
        rts
dos_resident:
        .word   0x4AFC
        .long   dos_resident, 0
        .byte   0, 34, 0, 0
        .long   dos_name, dos_name, boot_nodos
dos_name:
        .asciz  "dos.library"
        .even
boot_nodos:
        trap    #15
        .org    0x996

| The request the boot block was read with: CMD_READ of 1024 bytes from offset 0.
boot_request:
        lea     IOREQ,%a1
        moveq   #11,%d0
1:      clr.l   (%a1)+
        dbra    %d0,1b
        lea     IOREQ,%a1
        move.b  #7,8(%a1)               | NT_REPLYMSG
        move.w  #48,18(%a1)             | mn_Length
        move.l  #TDDEVICE,20(%a1)
        move.l  #TDUNIT,24(%a1)
        move.w  #2,28(%a1)
        move.l  #1024,32(%a1)           | io_Actual
        move.l  #1024,36(%a1)
        move.l  #BOOTBLOCK,40(%a1)
        rts

| DoIO for trackdisk: %a1 = an IOStdReq. CMD_READ (2) reads io_Length bytes from
| io_Offset (both whole sectors) to io_Data; TD_MOTOR (9) turns the motor on or off by
| io_Length; other commands do nothing. D0 = io_Error (0 when done).
td_doio:
        movem.l %d2-%d7/%a2-%a6,-(%sp)
        lea     CUSTOM,%a6
        clr.b   31(%a1)
        move.w  28(%a1),%d0
        cmp.w   #2,%d0
        beq     td_read
        cmp.w   #9,%d0
        bne     td_done
        tst.l   36(%a1)
        bne     1f
        bsr     td_off
        bra     td_done
1:      bsr     td_on
        bra     td_done
td_read:
        clr.l   32(%a1)
        move.l  44(%a1),%d4             | offset
        move.l  36(%a1),%d5             | length
        move.l  40(%a1),%a4             | data
        move.l  %d4,%d0
        or.l    %d5,%d0
        and.w   #511,%d0
        bne     td_badlength
        moveq   #9,%d0
        lsr.l   %d0,%d4                 | first sector
        lsr.l   %d0,%d5                 | sectors
        move.l  %d4,%d0
        add.l   %d5,%d0
        cmp.l   #1760,%d0
        bhi     td_badlength
        bsr     td_on
        bcs     td_nodisk
1:      tst.l   %d5
        beq     td_done
        move.l  %d4,%d0
        divu    #11,%d0
        move.w  %d0,%d7                 | track
        swap    %d0
        move.w  %d0,%d6                 | its first sector of the request
        moveq   #11,%d3
        sub.w   %d6,%d3
        ext.l   %d3
        cmp.l   %d5,%d3
        bls     2f
        move.l  %d5,%d3                 | sectors from this track
2:      bsr     td_seek
        bsr     td_track
        bcs     td_fewsecs
        add.l   %d3,%d4
        sub.l   %d3,%d5
        moveq   #9,%d0
        lsl.l   %d0,%d3
        add.l   %d3,%a4
        add.l   %d3,32(%a1)             | io_Actual
        bra     1b
td_badlength:
        move.b  #-4,31(%a1)             | IOERR_BADLENGTH
        bra     td_done
td_nodisk:
        move.b  #29,31(%a1)             | TDERR_DiskChanged
        bra     td_done
td_fewsecs:
        move.b  #26,31(%a1)             | TDERR_TooFewSecs
td_done:
        move.b  #7,8(%a1)               | NT_REPLYMSG
        move.b  31(%a1),%d0
        ext.w   %d0
        ext.l   %d0
        movem.l (%sp)+,%d2-%d7/%a2-%a6
        rts

| DF0 selected with its motor on, ready waited for; carry set when no disk is in.
td_on:
        lea     CIAB,%a2
        move.b  #0xFF,0x300(%a2)
        move.b  #0xFF,0x100(%a2)
        move.b  #0x7F,0x100(%a2)        | motor line low
        move.b  #0x77,0x100(%a2)        | select DF0: motor latched on
        move.l  #1000000,%d0
1:      btst    #5,CIAA                 | /RDY
        beq     2f
        subq.l  #1,%d0
        bne     1b
2:      tst.w   TDCYL
        bpl     4f
        move.w  #89,%d1                 | the head's place unknown: out to cylinder 0
3:      btst    #4,CIAA                 | /TRK0
        beq     5f
        bsr     td_stepout
        dbra    %d1,3b
5:      clr.w   TDCYL
4:      btst    #2,CIAA                 | /CHNG low: no disk
        bne     6f
        ori     #1,%ccr
        rts
6:      andi    #0xFE,%ccr
        rts

td_off:
        lea     CIAB,%a2
        move.b  #0xFF,0x100(%a2)
        move.b  #0xF7,0x100(%a2)        | select with the motor line high: off
        move.b  #0xFF,0x100(%a2)
        rts

td_stepout:
        move.b  #0x77,0x100(%a2)        | direction out
        move.b  #0x76,0x100(%a2)
        move.b  #0x77,0x100(%a2)
        bra     td_stepwait
td_stepin:
        move.b  #0x75,0x100(%a2)        | direction in
        move.b  #0x74,0x100(%a2)
        move.b  #0x75,0x100(%a2)
td_stepwait:
        move.w  #3000,%d0               | a few milliseconds between steps
1:      dbra    %d0,1b
        rts

| The head to track %d7's cylinder and side.
td_seek:
        lea     CIAB,%a2
        move.w  %d7,%d1
        lsr.w   #1,%d1
1:      cmp.w   TDCYL,%d1
        beq     3f
        bhi     2f
        bsr     td_stepout
        subq.w  #1,TDCYL
        bra     1b
2:      bsr     td_stepin
        addq.w  #1,TDCYL
        bra     1b
3:      move.b  #0x77,%d0               | side 0: /SIDE high
        btst    #0,%d7
        beq     4f
        bclr    #2,%d0
4:      move.b  %d0,0x100(%a2)
        rts

| Track %d7 by disk DMA into RAWBUF, its sectors %d6 .. %d6 + %d3 - 1 decoded to %a4
| onwards; three tries, carry set when sectors are still missing.
td_track:
        move.w  #3,TDTRIES
td_again:
        clr.w   TDFOUND
        move.w  #0x0002,0x9C(%a6)
        move.l  #RAWBUF,0x20(%a6)
        move.w  #0x4489,0x7E(%a6)
        move.w  #0x7F00,0x9E(%a6)
        move.w  #0x8400,0x9E(%a6)       | WORDSYNC
        move.w  #0x8210,0x96(%a6)       | DMAEN + DSKEN
        move.w  #0x8000+6900,0x24(%a6)
        move.w  #0x8000+6900,0x24(%a6)
        move.l  #3000000,%d1
1:      move.w  0x1E(%a6),%d0
        btst    #1,%d0
        bne     2f
        subq.l  #1,%d1
        bne     1b
        bra     td_retry
2:      move.w  #0x4000,0x24(%a6)
        move.w  #0x0002,0x9C(%a6)
        lea     (RAWBUF).l,%a3
        lea     RAWBUF+2*6900-1100,%a2
3:      cmp.l   %a2,%a3
        bcc     td_check
        cmpi.w  #0x4489,(%a3)+
        bne     3b
        cmpi.w  #0x4489,(%a3)
        beq     3b
        move.l  (%a3),%d0               | info odd
        move.l  4(%a3),%d1              | info even
        lsl.l   #1,%d0
        and.l   #0xAAAAAAAA,%d0
        and.l   #0x55555555,%d1
        or.l    %d1,%d0
        move.l  %d0,%d1
        swap    %d1
        and.w   #0xFF,%d1               | track
        cmp.w   %d7,%d1
        bne     3b
        lsr.w   #8,%d0
        and.w   #0xFF,%d0               | sector
        sub.w   %d6,%d0                 | its place in the request
        bcs     3b
        cmp.w   %d3,%d0
        bcc     3b
        move.w  TDFOUND,%d1
        bset    %d0,%d1
        move.w  %d1,TDFOUND
        mulu    #512,%d0
        lea     (%a4,%d0.l),%a0
        lea     56(%a3),%a5             | odd data longs
        move.w  #127,%d2
4:      move.l  (%a5),%d0
        move.l  512(%a5),%d1
        lsl.l   #1,%d0
        and.l   #0xAAAAAAAA,%d0
        and.l   #0x55555555,%d1
        or.l    %d1,%d0
        move.l  %d0,(%a0)+
        addq.l  #4,%a5
        dbra    %d2,4b
        bra     3b
td_check:
        moveq   #1,%d0
        lsl.l   %d3,%d0
        subq.l  #1,%d0
        cmp.w   TDFOUND,%d0
        bne     td_retry
        andi    #0xFE,%ccr
        rts
td_retry:
        subq.w  #1,TDTRIES
        bne     td_again
        ori     #1,%ccr
        rts

| readtrack: %d0 = track (cylinder * 2 + side; the head must already be on the
| cylinder); its eleven sectors go to BOOTBLOCK + 0x400 + sector * 512. Sets %a0 and
| %a1 to CIA A and CIA B; keeps the other registers.
readtrack:
        movem.l %d1-%d7/%a2-%a4,-(%sp)
        move.l  %d0,%d7
        lea     CIAB,%a2
        move.b  0x100(%a2),%d1
        bset    #2,%d1                  | side 0: /SIDE high
        btst    #0,%d7
        beq     1f
        bclr    #2,%d1
1:      move.b  %d1,0x100(%a2)
        move.w  #0x0002,0x9C(%a6)
        move.l  #TRACKBUF,0x20(%a6)     | DSKPT
        move.w  #0x4489,0x7E(%a6)
        move.w  #0x7F00,0x9E(%a6)
        move.w  #0x8400,0x9E(%a6)       | WORDSYNC
        move.w  #0x8210,0x96(%a6)       | DMAEN + DSKEN
        move.w  #0x8000+6900,0x24(%a6)
        move.w  #0x8000+6900,0x24(%a6)
        move.l  #3000000,%d1
2:      move.w  0x1E(%a6),%d2
        btst    #1,%d2
        bne     3f
        subq.l  #1,%d1
        bne     2b
        bra     8f
3:      move.w  #0x4000,0x24(%a6)
        move.w  #0x0002,0x9C(%a6)
        | decode every sector header found in the buffer
        lea     (TRACKBUF).l,%a3
        lea     TRACKBUF+2*6900-1100,%a4
4:      cmp.l   %a4,%a3
        bcc     8f
        cmpi.w  #0x4489,(%a3)+
        bne     4b
        cmpi.w  #0x4489,(%a3)
        beq     4b
        move.l  (%a3),%d1               | info odd
        move.l  4(%a3),%d2              | info even
        lsl.l   #1,%d1
        and.l   #0xAAAAAAAA,%d1
        and.l   #0x55555555,%d2
        or.l    %d2,%d1
        move.l  %d1,%d2
        swap    %d2
        and.w   #0xFF,%d2               | track
        cmp.w   %d7,%d2
        bne     4b
        lsr.w   #8,%d1                  | sector
        and.w   #0xFF,%d1
        cmp.w   #11,%d1
        bcc     4b
        lea     BOOTBLOCK+0x400,%a2
        mulu    #512,%d1
        add.l   %d1,%a2
        lea     56(%a3),%a0             | odd data longs
        move.w  #127,%d3
5:      move.l  (%a0),%d1
        move.l  512(%a0),%d2
        lsl.l   #1,%d1
        and.l   #0xAAAAAAAA,%d1
        and.l   #0x55555555,%d2
        or.l    %d2,%d1
        move.l  %d1,(%a2)+
        addq.l  #4,%a0
        dbra    %d3,5b
        bra     4b
8:      lea     CIAA,%a0
        lea     CIAB,%a1
        movem.l (%sp)+,%d1-%d7/%a2-%a4
        rts

| ---------------------------------------------------------------------------
| Keyboard: bytes go to KEYS+2 onwards, their count to KEYS; handshake after each.
keyboard:
        lea     CIAA,%a0
        move.b  0xD00(%a0),%d0
        btst    #3,%d0
        beq     9f
        move.b  0xC00(%a0),%d1
        not.b   %d1
        ror.b   #1,%d1                  | key code with the release flag in bit 7
        lea     KEYS,%a1
        move.w  (%a1),%d2
        cmp.w   #250,%d2
        bcc     1f
        move.b  %d1,2(%a1,%d2.w)
        addq.w  #1,(%a1)
1:      or.b    #0x40,0xE00(%a0)        | handshake: SP output for well over 121 CCKs
        move.w  #300,%d0
2:      dbra    %d0,2b
        and.b   #0xBF,0xE00(%a0)
9:      rts

| ---------------------------------------------------------------------------
| Display scenes
setup_scene:
        bsr     fill_planes
        bsr     setup_sprites
        move.l  scene,%d0
        cmp.l   #1,%d0
        beq     scene_bench
        cmp.l   #2,%d0
        beq     scene_hires
        cmp.l   #3,%d0
        beq     scene_dual
        cmp.l   #4,%d0
        beq     scene_ham6
        cmp.l   #5,%d0
        beq     scene_ehb
        cmp.l   #6,%d0
        beq     scene_aga
        rts

| palette: colour i = a spread of the 12-bit space
set_palette:
        lea     0x180(%a6),%a0
        moveq   #31,%d0
        moveq   #0,%d1
1:      move.w  %d1,(%a0)+
        add.w   #0x0357,%d1
        and.w   #0x0FFF,%d1
        dbra    %d0,1b
        rts

| plane p: bars of 2^p words and rows of 8 * 2^p lines, so every colour shows
fill_planes:
        lea     PLANES,%a0
        moveq   #0,%d3                  | plane
1:      moveq   #0,%d4                  | row
2:      moveq   #0,%d1                  | word in the row
3:      moveq   #0,%d2
        btst    %d3,%d1
        beq     4f
        move.w  #0xFFFF,%d2
4:      move.w  %d4,%d5
        lsr.w   #3,%d5
        btst    %d3,%d5
        beq     5f
        eor.w   #0x0F0F,%d2
5:      move.w  %d2,(%a0)+
        addq.w  #1,%d1
        cmp.w   #20,%d1
        bne     3b
        addq.w  #1,%d4
        cmp.w   #512,%d4
        bne     2b
        addq.w  #1,%d3
        cmp.w   #8,%d3
        bne     1b
        rts

| sprite 0: a 16-line block; sprites 2 and 3 attached; all at fixed spots
setup_sprites:
        lea     SPRITES,%a0
        move.l  %a0,0x120(%a6)
        move.w  #0x5060,(%a0)+          | VSTART 0x50, HSTART 0x60*2
        move.w  #0x6000,(%a0)+          | VSTOP 0x60
        moveq   #15,%d0
1:      move.l  #0xFF0F0FF0,(%a0)+
        dbra    %d0,1b
        clr.l   (%a0)+
        lea     SPRITES+0x100,%a0
        move.l  %a0,0x128(%a6)          | sprite 2
        move.w  #0x7080,(%a0)+
        move.w  #0x8000,(%a0)+
        moveq   #15,%d0
2:      move.l  #0xF0F00FF0,(%a0)+
        dbra    %d0,2b
        clr.l   (%a0)+
        lea     SPRITES+0x200,%a0
        move.l  %a0,0x12C(%a6)          | sprite 3, attached
        move.w  #0x7080,(%a0)+
        move.w  #0x8080,(%a0)+
        moveq   #15,%d0
3:      move.l  #0xFF00F00F,(%a0)+
        dbra    %d0,3b
        clr.l   (%a0)+
        lea     SPRITES+0x300,%a0       | the other sprites: empty
        clr.l   (%a0)
        move.l  %a0,0x124(%a6)
        move.l  %a0,0x130(%a6)
        move.l  %a0,0x134(%a6)
        move.l  %a0,0x138(%a6)
        move.l  %a0,0x13C(%a6)
        rts

| copper: plane pointers and a colour gradient on COLOR00
build_copper:                           | %d4 = planes, %d5 = bytes per plane row
        lea     COPLIST,%a0
        move.l  #PLANES,%d1
        move.w  #0xE0,%d2
        move.w  %d4,%d3
        subq.w  #1,%d3
1:      move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        add.l   #PLANESTEP,%d1
        dbra    %d3,1b
        move.w  #0x120,%d2              | sprite pointers, reloaded every frame
        lea     sprite_table,%a1
        moveq   #7,%d3
3:      move.l  (%a1)+,%d1
        move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        move.w  %d2,(%a0)+
        swap    %d1
        move.w  %d1,(%a0)+
        addq.w  #2,%d2
        dbra    %d3,3b
        move.w  #0x2C,%d1               | line
        moveq   #0,%d2                  | colour
2:      move.b  %d1,(%a0)+
        move.b  #0x07,(%a0)+
        move.w  #0xFFFE,(%a0)+
        move.w  #0x0180,(%a0)+
        move.w  %d2,(%a0)+
        addq.w  #1,%d2
        and.w   #0x0F0F,%d2
        addq.w  #8,%d1
        cmp.w   #0x100,%d1
        bcs     2b
        move.l  #0xFFFFFFFE,(%a0)+
        move.l  #COPLIST,0x80(%a6)
        move.w  %d0,0x88(%a6)
        rts

sprite_table:
        .long   SPRITES, SPRITES+0x300, SPRITES+0x100, SPRITES+0x200
        .long   SPRITES+0x300, SPRITES+0x300, SPRITES+0x300, SPRITES+0x300

display_common:
        move.w  #0x2C81,0x8E(%a6)
        move.w  #0x2CC1,0x90(%a6)
        move.w  #0x0038,0x92(%a6)
        move.w  #0x00D0,0x94(%a6)
        clr.w   0x108(%a6)
        clr.w   0x10A(%a6)
        clr.w   0x102(%a6)
        move.w  #0x0024,0x104(%a6)      | sprites in front of both playfields
        bsr     set_palette
        rts

scene_bench:
        bsr     display_common
        moveq   #4,%d4
        bsr     build_copper
        move.w  #0x4200,0x100(%a6)
        bsr     start_audio
        move.w  #0x87EF,0x96(%a6)       | DMAEN BPLEN COPEN BLTEN SPREN AUD0-3 (no disk)
        st      benchblit
        rts

scene_hires:
        bsr     display_common
        move.w  #0x003C,0x92(%a6)
        move.w  #0x00D4,0x94(%a6)
        moveq   #2,%d4
        bsr     build_copper
        move.w  #0xA200,0x100(%a6)
        move.w  #0x83A0,0x96(%a6)
        rts

scene_dual:
        bsr     display_common
        moveq   #4,%d4
        bsr     build_copper
        move.w  #0x4600,0x100(%a6)      | 4 planes, dual playfield
        move.w  #0x0064,0x104(%a6)      | PF2PRI
        move.w  #0x83A0,0x96(%a6)
        rts

scene_ham6:
        bsr     display_common
        moveq   #6,%d4
        bsr     build_copper
        move.w  #0x6A00,0x100(%a6)
        move.w  #0x83A0,0x96(%a6)
        rts

scene_ehb:
        bsr     display_common
        moveq   #6,%d4
        bsr     build_copper
        move.w  #0x6200,0x100(%a6)
        move.w  #0x83A0,0x96(%a6)
        rts

| AGA: eight planes in HAM8 with 64-bit fetches and a palette bank with LOCT
scene_aga:
        bsr     display_common
        moveq   #8,%d4
        bsr     build_copper
        move.w  #0x2000,0x106(%a6)      | bank 1
        lea     0x180(%a6),%a0
        moveq   #31,%d0
        move.w  #0x0F00,%d1
1:      move.w  %d1,(%a0)+
        add.w   #0x0111,%d1
        dbra    %d0,1b
        move.w  #0x2200,0x106(%a6)      | bank 1, low nibbles
        lea     0x180(%a6),%a0
        moveq   #31,%d0
2:      move.w  #0x0ACE,(%a0)+
        dbra    %d0,2b
        clr.w   0x106(%a6)
        move.w  #0x0003,0x1FC(%a6)      | FMODE: 64-bit bitplane fetches
        move.w  #0x0810,0x100(%a6)      | BPU3 (8 planes) + HAM
        move.w  #0x83A0,0x96(%a6)
        rts

start_audio:
        lea     SAMPLES,%a0
        moveq   #31,%d0
        moveq   #0,%d1
1:      move.b  %d1,(%a0)+
        add.b   #16,%d1
        dbra    %d0,1b
        lea     0xA0(%a6),%a0
        moveq   #3,%d0
        move.w  #200,%d1
2:      move.l  #SAMPLES,(%a0)
        move.w  #16,4(%a0)
        move.w  %d1,6(%a0)
        move.w  #48,8(%a0)
        add.w   #57,%d1
        lea     16(%a0),%a0
        dbra    %d0,2b
        rts

| per frame (VERTB): in the bench scene a 10 x 40 word blit over plane 3
frame_work:
        tst.b   benchblit
        beq     1f
        btst    #14-8,0x02(%a6)
        bne     1f
        move.l  #0x09F00000,0x40(%a6)
        move.l  #0xFFFFFFFF,0x44(%a6)
        move.l  #PLANES,0x50(%a6)
        move.l  #PLANES+3*PLANESTEP+40*100,0x54(%a6)
        move.w  #20,0x64(%a6)
        move.w  #20,0x66(%a6)
        move.w  #(40<<6)+10,0x58(%a6)
1:      rts

        .equ    benchblit, 0x70C

| ---------------------------------------------------------------------------
| The boot task's machine: its interrupt and trap vectors, the boot screen's display,
| then user mode on its own stack (this routine returns there).
boot_task:
        move.l  (%sp)+,%a2              | the return address
        lea     0x64,%a0                | levels 1 to 6
        moveq   #5,%d0
1:      move.l  #boot_irq,(%a0)+
        dbra    %d0,1b
        move.l  #exec_supertrap,0xB4    | trap #13: Supervisor
        move.l  #exec_superstatetrap,0xB8 | trap #14: SuperState
        move.l  #boot_back,0xBC         | trap #15: back to the Kickstart
        lea     EXECBASE,%a0
        move.l  #exec_supervisor,-30+2(%a0)
        move.l  #exec_superstate,-150+2(%a0)
        move.l  #exec_userstate,-156+2(%a0)
        move.l  #0xFFFFFFFE,BOOTCOPPER
        move.l  #BOOTCOPPER,0x80(%a6)   | COP1LC
        clr.w   0x88(%a6)               | COPJMP1
        move.w  #0x2C81,0x8E(%a6)
        move.w  #0x2CC1,0x90(%a6)
        move.w  #0x0038,0x92(%a6)
        move.w  #0x00D0,0x94(%a6)
        move.w  #0x0200,0x100(%a6)      | no planes, colour on
        move.w  #0x8380,0x96(%a6)       | DMAEN, BPLEN, COPEN
        move.w  #0x7FFF,0x9C(%a6)
        move.w  #0xC028,0x9A(%a6)       | INTEN, VERTB, PORTS
        lea     USERSTACK,%a0
        move.l  %a0,%usp
        lea     SYSSTACK,%sp
        move.w  #0x0000,%sr             | user mode, level 0
        jmp     (%a2)

| Levels 1 to 6 while the boot task runs: every enabled request acknowledged, the CIAs'
| by reading their interrupt registers.
boot_irq:
        move.w  %d0,-(%sp)
        tst.b   CIAA+0xD00              | ICR
        tst.b   CIAB+0xD00
        move.w  CUSTOM+0x1E,%d0
        and.w   CUSTOM+0x1C,%d0
        and.w   #0x3FFF,%d0
        move.w  %d0,CUSTOM+0x9C
        move.w  (%sp)+,%d0
        rte

| trap #15 from the boot task: the Kickstart takes the machine back.
boot_back:
        lea     0x7FF00,%sp
        move.w  #0x2700,%sr
        move.w  #0x7FFF,CUSTOM+0x9A
        move.w  #0x7FFF,CUSTOM+0x96
        lea     0x64,%a0
        moveq   #5,%d0
1:      move.l  #unexpected,(%a0)+
        dbra    %d0,1b
        move.l  #irq3,0x6C
        move.l  #irq2,0x68
        bsr     td_off
        lea     CUSTOM,%a6
        bra     after_boot

| The boot task's exec calls for getting to and from supervisor mode.
| Supervisor: the routine at %a5 in supervisor mode, returning with RTE.
exec_supervisor:
        trap    #13
        rts
exec_supertrap:
        jmp     (%a5)
| SuperState: supervisor mode on the caller's stack; D0 = the system stack to give back
| to UserState (0 when already in supervisor mode).
exec_superstate:
        move.w  %sr,%d0
        btst    #13,%d0
        bne     1f
        trap    #14
        rts
1:      moveq   #0,%d0
        rts
exec_superstatetrap:
        move.l  2(%sp),%a1              | back after the trap
        move.l  %sp,%d0
        addq.l  #FRAMEBYTES,%d0         | the system stack without the frame
        move.l  %usp,%a0
        move.l  %a0,%sp
        jmp     (%a1)
| UserState: back to user mode on the present stack, the system stack from D0.
exec_userstate:
        move.l  (%sp)+,%a1
        move.l  %sp,%a0
        move.l  %a0,%usp
        move.l  %d0,%sp
        andi.w  #0xDFFF,%sr
        jmp     (%a1)

        .org    0x3FFF0
        .ascii  "VANTILE TESTKICK"
