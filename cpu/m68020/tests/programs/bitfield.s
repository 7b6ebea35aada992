| Bit fields on registers (wrap past bit 0) and in memory (negative and large register
| offsets, width 0 meaning 32, five-byte windows), BFFFO, BFINS flags.
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        lea     bytes+4,%a0
        bfextu  (%a0){#7:#32},%d0       | lsb of byte 0, then 31 bits
        expect  %d0,0x26AF37C0,1
        moveq   #-1,%d1
        bfextu  (%a0){%d1:#8},%d0       | bit 7 of the byte before, then 7 bits
        expect  %d0,0xDE,2              | lsb of 0xAB, then the top 7 bits of 0xBC
        move.l  #0x12345678,%d0
        bfextu  %d0{#28:#8},%d1         | wraps: bits 3-0 then 31-28
        expect  %d1,0x81,3
        bfexts  %d0{#0:#0},%d1          | width 0 = 32
        expect  %d1,0x12345678,4
        bfexts  %d0{#3:#1},%d1
        expect  %d1,0xFFFFFFFF,5
        moveq   #0,%d0
        bfffo   %d0{#30:#8},%d3
        expect  %d3,38,6
        move.l  #100,%d1
        lea     zeros,%a1
        bfffo   (%a1){%d1:#8},%d3
        expect  %d3,108,7
        move.l  #0x0000F000,%d0
        bfffo   %d0{#16:#8},%d3
        expect  %d3,16,8
        | BFINS: flags from the inserted value; keeps the bits around
        lea     SCRATCH,%a2
        move.w  #0xFFFF,(%a2)
        moveq   #0,%d2
        bfins   %d2,(%a2){#4:#8}
        expectccr 0x0F,0x04,9
        move.w  (%a2),%d3
        expectw %d3,0xF00F,10
        move.l  #0xFF,%d2
        move.l  #0x0000000F,%d0
        bfins   %d2,%d0{#28:#8}         | wraps in the register
        expect  %d0,0xF000000F,11
        bfchg   %d0{#0:#4}
        expectccr 0x0F,0x08,12          | N from the old field
        expect  %d0,0x0000000F,13
        bfset   (%a2){#0:#8}
        move.w  (%a2),%d3
        expectw %d3,0xFF0F,14
        bfclr   (%a2){#12:#4}
        move.w  (%a2),%d3
        expectw %d3,0xFF00,15
        | a large register offset reaches well past the address
        move.l  #0x41,%d1
        lea     SCRATCH,%a2
        clr.l   8(%a2)
        bfset   (%a2){%d1:#3}           | byte 8, bits 1-3 from the top
        moveq   #0,%d3
        move.b  8(%a2),%d3
        expectw %d3,0x70,16
        | a negative one below it
        move.l  #-12,%d1
        clr.l   -4(%a2)
        bfset   (%a2){%d1:#4}           | byte -2 (offset -12 >> 3), its low nibble
        move.l  -4(%a2),%d3
        expect  %d3,0x00000F00,17
        bftst   %d3{#20:#4}
        expectccr 0x0C,0x08,18
        bra     finish

        .even
        .byte   0,0,0,0x3B
bytes:  .byte   0x12,0x34,0x89,0xAB,0xBC,0x4D,0x5E,0x6F,0x80,0,0,0
zeros:  .long   0,0,0,0,0,0,0,0
