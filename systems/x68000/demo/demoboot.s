| The demo disk: the boot sector (loaded at 0x2000 and entered there) reads sectors
| 2-4 of the first track through the floppy controller and DMA channel 0 to 0x2400,
| where the rest of the program follows it, then runs the demo.
    .include "x68k.inc"
    .text
boot:
    bra.w   load                        | boot sectors start with a branch
load:
    move.w  #0x2700,%sr
    move.b  #0xFF,DMA0_CSR
    move.b  #0x80,DMA0_DCR
    move.b  #0x82,DMA0_OCR              | device to memory, bytes, request by the device
    move.b  #0x04,DMA0_SCR
    move.w  #3072,DMA0_MTC
    move.l  #0x2400,DMA0_MAR
    move.l  #FDC_DATA,DMA0_DAR
    move.b  #0x80,DMA0_CCR              | start; its end is the terminal count
    lea     read_rest(%pc),%a0
    moveq   #8,%d2
1:  move.b  FDC_ST,%d1
    andi.b  #0xC0,%d1
    cmpi.b  #0x80,%d1
    bne.s   1b
    move.b  (%a0)+,FDC_DATA
    dbra    %d2,1b
    moveq   #6,%d2                      | the seven result bytes
1:  move.b  FDC_ST,%d1
    andi.b  #0xD0,%d1
    cmpi.b  #0xD0,%d1
    bne.s   1b
    move.b  FDC_DATA,%d0
    dbra    %d2,1b
    move.b  #0xFF,DMA0_CSR
    bra     demo
read_rest:
    .byte   0x46, 0x00, 0, 0, 2, 3, 4, 0x1B, 0xFF
    .even
loader_end:
    .org 1024                          | the loader fits the boot sector
    .include "screen.s"
    .include "demo.s"
