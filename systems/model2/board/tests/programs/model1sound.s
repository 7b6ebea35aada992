| The project's own sound program for the Model 1 sound board: it takes commands from the
| i960 over the serial line, keys MultiPCM voices and an FM note, and answers each
| command with its code plus 0x80 (0xEE for a code it does not know).
|   0x01 slot sample     chip 1: key on `sample` in `slot` (octave 1, pitch 0, full level)
|   0x02 bank sample     chip 2, slot 0: set the upper bank, then key on `sample` (octave 2)
|   0x03 high low        FM channel 1, algorithm 7: key on block/F-number high:low
|   0x04 slot            chip 1: key off `slot`
|   0x05 sample          both chips: key on `sample` in all 28 slots (octave 1)
| Received bytes go into a 256-byte ring in RAM from the level-2 interrupt.

        .equ    SERDATA, 0xC20001
        .equ    SERCTRL, 0xC20003
        .equ    PCM1, 0xC40000
        .equ    PCM2, 0xC60000
        .equ    BANK2, 0xC70001
        .equ    FMADDR, 0xD00001
        .equ    FMDATA, 0xD00003
        .equ    RAM, 0xF00000
        .equ    HEAD, RAM           | byte: next slot the interrupt fills
        .equ    TAIL, RAM + 1       | byte: next slot the program reads
        .equ    RING, RAM + 0x100

        .text
        .long   0x00F10000          | stack at the top of RAM
        .long   start
        .rept   24                  | vectors 2-25
        .long   unexpected
        .endr
        .long   received            | 26: level-2 autovector, the serial port
        .rept   229
        .long   unexpected
        .endr

        .org    0x400
start:
        move.w  #0x2700, %sr
        clr.b   HEAD
        clr.b   TAIL
        move.b  #0x4E, SERCTRL      | asynchronous mode
        move.b  #0x05, SERCTRL      | transmit and receive on
        bsr     fminit
        move.w  #0x2000, %sr        | interrupts on
mainloop:
        bsr     getbyte
        cmp.b   #1, %d0
        beq     pcm1on
        cmp.b   #2, %d0
        beq     pcm2on
        cmp.b   #3, %d0
        beq     fmnote
        cmp.b   #4, %d0
        beq     pcm1off
        cmp.b   #5, %d0
        beq     pcmall
        move.b  #0xEE, %d0
        bra     answer

pcm1on:
        bsr     getbyte
        move.b  %d0, %d2            | slot
        bsr     getbyte
        move.b  %d0, %d3            | sample
        lea     PCM1, %a0
        move.b  #0x10, %d4          | octave 1, pitch 0
        bsr     keyon
        move.b  #0x81, %d0
        bra     answer

pcm2on:
        bsr     getbyte
        move.b  %d0, BANK2
        bsr     getbyte
        move.b  %d0, %d3
        moveq   #0, %d2
        lea     PCM2, %a0
        move.b  #0x20, %d4          | octave 2, pitch 0
        bsr     keyon
        move.b  #0x82, %d0
        bra     answer

pcm1off:
        bsr     getbyte
        lea     PCM1, %a0
        move.b  %d0, 3(%a0)         | slot
        move.b  #4, 5(%a0)          | key register
        move.b  #0, 1(%a0)
        move.b  #0x84, %d0
        bra     answer

| Slot numbers run 0-31 with every eighth one (7, 15, 23, 31) not a slot.
pcmall:
        bsr     getbyte
        move.b  %d0, %d3
        move.b  #0x10, %d4
        lea     PCM1, %a0
        moveq   #31, %d2
1:      bsr     keyon
        subq.b  #1, %d2
        bpl     1b
        lea     PCM2, %a0
        moveq   #31, %d2
2:      bsr     keyon
        subq.b  #1, %d2
        bpl     2b
        move.b  #0x85, %d0
        bra     answer

fmnote:
        bsr     getbyte
        move.b  %d0, %d2
        bsr     getbyte
        move.b  %d0, %d3
        move.b  #0xA4, %d0
        move.b  %d2, %d1
        bsr     fm
        move.b  #0xA0, %d0
        move.b  %d3, %d1
        bsr     fm
        move.b  #0x28, %d0
        move.b  #0xF0, %d1          | channel 1, all four operators on
        bsr     fm
        move.b  #0x83, %d0
        bra     answer

answer:
        move.b  %d0, SERDATA
waitsent:
        btst    #2, SERCTRL         | transmitter empty
        beq     waitsent
        bra     mainloop

| Key on: chip at a0, slot d2, sample d3, octave/pitch byte d4.
keyon:
        move.b  %d2, 3(%a0)
        move.b  #2, 5(%a0)
        move.b  #0, 1(%a0)          | pitch low bits, sample bit 8 clear
        move.b  #1, 5(%a0)
        move.b  %d3, 1(%a0)         | sample number, loads its header
        move.b  #3, 5(%a0)
        move.b  %d4, 1(%a0)
        move.b  #0, 5(%a0)
        move.b  #0, 1(%a0)          | pan centre
        move.b  #5, 5(%a0)
        move.b  #1, 1(%a0)          | total level 0
        move.b  #4, 5(%a0)
        move.b  #0x80, 1(%a0)       | key on
        rts

| FM register d0 = d1 (port 0).
fm:
        move.b  %d0, FMADDR
        move.b  %d1, FMDATA
        rts

| Channel 1 as one sine: algorithm 7 with operators 1-3 silent.
fminit:
        movem.l %d2/%a1, -(%sp)
        lea     fmtable, %a1
1:      move.b  (%a1)+, %d0
        beq     2f
        move.b  (%a1)+, %d1
        bsr     fm
        bra     1b
2:      movem.l (%sp)+, %d2/%a1
        rts

| The next received byte in d0, waiting for it.
getbyte:
        move.b  TAIL, %d1
1:      cmp.b   HEAD, %d1
        beq     1b
        lea     RING, %a1
        and.w   #0xFF, %d1
        move.b  (%a1, %d1.w), %d0
        addq.b  #1, %d1
        move.b  %d1, TAIL
        rts

received:
        movem.l %d0-%d1/%a1, -(%sp)
        move.b  SERDATA, %d0        | also drops the interrupt
        move.b  HEAD, %d1
        and.w   #0xFF, %d1
        lea     RING, %a1
        move.b  %d0, (%a1, %d1.w)
        addq.b  #1, %d1
        move.b  %d1, HEAD
        movem.l (%sp)+, %d0-%d1/%a1
        rte

unexpected:
        bra     unexpected

fmtable:
        .byte   0x22, 0x00, 0x27, 0x00, 0x28, 0x00, 0xB0, 0x07, 0xB4, 0xC0
        .byte   0x30, 0x01, 0x40, 0x7F, 0x50, 0x1F, 0x60, 0x00, 0x70, 0x00, 0x80, 0x0F, 0x90, 0x00
        .byte   0x34, 0x01, 0x44, 0x7F, 0x54, 0x1F, 0x64, 0x00, 0x74, 0x00, 0x84, 0x0F, 0x94, 0x00
        .byte   0x38, 0x01, 0x48, 0x7F, 0x58, 0x1F, 0x68, 0x00, 0x78, 0x00, 0x88, 0x0F, 0x98, 0x00
        .byte   0x3C, 0x01, 0x4C, 0x00, 0x5C, 0x1F, 0x6C, 0x00, 0x7C, 0x00, 0x8C, 0x0F, 0x9C, 0x00
        .byte   0
        .even
