| A test ROM that only turns the overlay off and then switches all DMA off (0x7FFF to
| DMACON) over and over: what a WHDLoad game does when it takes the machine over.
        .equ    CUSTOM, 0xDFF000
        .equ    CIAA, 0xBFE001
        .text
rom:
        .long   0x0007FF00, start
start:
        move.w  #0x2700,%sr
        move.b  #3,CIAA+0x200
        move.b  #2,CIAA
        lea     CUSTOM,%a6
        move.w  #0x8200,0x96(%a6)       | DMA on, so the machine has something to switch off
1:      move.w  #0x7FFF,0x96(%a6)
        bra     1b
        .org    0x3FFF0
        .ascii  "VANTILE TAKEOVER"
