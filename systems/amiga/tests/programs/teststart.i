| The start of the test ROMs: interrupts and DMA off, the ROM overlay off with the LED
| and CD audio lines set, every vector on `unexpected` but level 2 on `irq2`. Each ROM
| defines CUSTOM, CIAA, `unexpected` and `irq2`.
        .macro  TEST_START
        move.w  #0x2700,%sr
        lea     0x7FF00,%sp
        lea     CUSTOM,%a6
        move.w  #0x7FFF,0x9A(%a6)
        move.w  #0x7FFF,0x9C(%a6)
        move.w  #0x7FFF,0x96(%a6)
        move.b  #3,CIAA+0x200
        move.b  #2,CIAA
        lea     0x8,%a0
        move.w  #253,%d0
1:      move.l  #unexpected,(%a0)+
        dbra    %d0,1b
        move.l  #irq2,0x68
        .endm
