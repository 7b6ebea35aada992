| The demo disk's boot sector: loaded at 0x2000 and entered there. The whole program
| fits in the first sector of the disk.
    .include "x68k.inc"
    .text
boot:
    bra     demo
    .include "screen.s"
    .include "demo.s"
boot_end:
    .org 1024                          | fails to assemble if the demo outgrew the sector
