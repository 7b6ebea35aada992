| A boot block that keeps its entry state and loads a program over the places some
| Kickstarts keep their own buffers: position independent, as the Kickstart decides
| where it runs. At STATE: D0-D7 and A0-A6 (15 longs), A7 (0x3C), DMACONR (0x42),
| INTENAR (0x44), its own address (0x48), DoIO's D0 (0x4C), 'BBOK'
| (0x50) before it jumps to the program. The program is 0x50000 bytes from disk offset
| 1024 read to 0x30000 by one DoIO on the trackdisk request in %a1 (through 0x7C000 to
| the end of 512 KiB of chip memory), then started at 0x30000.
        .equ    STATE, 0x800
        .equ    LOAD, 0x30000
        .equ    DOIO, -456

        .text
        .ascii  "DOS"
        .byte   0
        .long   0                       | checksum, set by the test
        .long   880
boot:
        movem.l %d0-%d7/%a0-%a6,STATE
        move.l  %sp,STATE+0x3C
        move.w  0xDFF002,STATE+0x42
        move.w  0xDFF01C,STATE+0x44
        lea     boot-12(%pc),%a0
        move.l  %a0,STATE+0x48
        move.l  %a1,%a2
        move.w  #2,28(%a2)              | CMD_READ
        move.l  #LOAD,40(%a2)           | io_Data
        move.l  #0x50000,36(%a2)        | io_Length
        move.l  #1024,44(%a2)           | io_Offset
        move.l  %a2,%a1
        jsr     DOIO(%a6)
        move.l  %d0,STATE+0x4C
        move.w  #9,28(%a2)              | TD_MOTOR off
        clr.l   36(%a2)
        move.l  %a2,%a1
        jsr     DOIO(%a6)
        move.l  #0x42424F4B,STATE+0x50
        jmp     LOAD
