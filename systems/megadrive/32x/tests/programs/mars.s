| The 32X test cartridge, 68000 side: enables the adapter and releases the SH-2s,
| hands the frame buffers to them, feeds the DREQ FIFO eight words when the master asks
| (comm0 = 0x1111), then sends the slave a command interrupt. The SH-2 programs (master
| at 0x1000, slave at 0x3000) check themselves and report through the comm ports.

        .org    0
        .long   0x00FFFE00, start
        .rept   62
        .long   start
        .endr
        .org    0x100
        .ascii  "SEGA 32X        "
        .ascii  "(C)VANT 2026.DEC"
        .ascii  "VANTILE 32X SELF-CHECKS                         "
        .ascii  "VANTILE 32X SELF-CHECKS                         "
        .ascii  "GM 00000000-00"
        .word   0
        .ascii  "J               "
        .long   0, 0x7FFFF, 0xFF0000, 0xFFFFFF
        .org    0x1F0
        .ascii  "JUE             "

        .org    0x200
start:
        move.w  #0x2700, %sr
        move.b  #3, 0xA15101            | adapter on, SH-2s out of reset
        move.b  #0x80, 0xA15100         | the SH-2s own the 32X VDP
        lea     0xA15120, %a0           | comm0
1:      cmp.w   #0x1111, (%a0)
        bne.s   1b
        move.b  #4, 0xA15107            | FIFO transfers on
        move.w  #8, 0xA15110
        move.w  #0x1000, %d0
        moveq   #7, %d1
2:      move.w  %d0, 0xA15112
        addq.w  #1, %d0
        dbra    %d1, 2b
        move.b  #2, 0xA15103            | command interrupt for the slave
3:      bra.s   3b

| Where the boot images send the processors: on to the programs.
        .org    0x400
        .word   0xD001, 0x402B, 0x0009, 0x0009
        .long   0x02001000
        .org    0x600
        .word   0xD001, 0x402B, 0x0009, 0x0009
        .long   0x02003000

        .org    0x1000
        .incbin "mars_master.bin"
        .org    0x3000
        .incbin "mars_slave.bin"
        .org    0x4000
