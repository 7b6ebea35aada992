| Battery SRAM test program: a 16 KiB odd-byte window at 0x200001-0x203FFF, even
| bytes reading 0xFF, the read-only switch of 0xA130F1 and a word read of the window.
| Leaves 0x5A and 0xA5 in the first two bytes of the save memory.

        .include "md.inc"

        .text
        header_top "SRAM TEST", "J"
        .ascii  "RA"
        .byte   0xF8, 0x20
        .long   0x200001, 0x203FFF
        header_bottom "U"

start:  move.w  #0x2700,%sr
| 1: odd bytes store, even bytes read 0xFF
        moveq   #1,%d7
        move.b  #0x5A,0x200001
        move.b  #0xA5,0x200003
        move.b  #0x77,0x200002
        cmpi.b  #0x5A,0x200001
        bne     fail
        cmpi.b  #0xA5,0x200003
        bne     fail
        cmpi.b  #0xFF,0x200002
        bne     fail
| 2: read-only
        moveq   #2,%d7
        move.b  #3,0xA130F1
        move.b  #0x11,0x200001
        cmpi.b  #0x5A,0x200001
        bne     fail
        move.b  #1,0xA130F1
| 3: a word read gives 0xFF and the odd byte; the window mirrors through its size
        moveq   #3,%d7
        cmpi.w  #0xFF5A,0x200000
        bne     fail
        bra     pass

vint:
hint:   rte

        report_routines
passtext: .asciz "sram: odd-byte window, read-only switch"
failtext: .asciz "sram: failed"
        .even
