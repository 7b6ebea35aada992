| Full-format addressing: brief and full extension words, suppressed base and index,
| scales, pre- and post-indexed memory indirection, long displacements, PC-relative.
        .include "harness.inc"
        .org    0x500
start:
        clr.l   FAILN
        lea     data,%a0
        move.l  #0x0001FFFF,%d1
        lea     (8,%a0,%d1.w*4),%a1             | index -4
        lea     (4,%a0),%a2
        same    %a1,%a2,1
        lea     (0,%a0,%d1.l*4),%a1             | index 0x7FFFC
        move.l  %a0,%d2
        add.l   #0x7FFFC,%d2
        same    %a1,%d2,2
        lea     (0x12345678,%za0,%zd0),%a1      | absolute by a 32-bit displacement
        expect  %a1,0x12345678,3
        | pointers: data+0 holds ptr1, data+8 holds ptr2
        moveq   #3,%d1
        lea     ([0,%a0],%d1.l*2,0x20),%a1      | post-indexed: ptr1 + 6 + 0x20
        move.l  #ptr1+0x26,%d3
        same    %a1,%d3,4
        moveq   #4,%d1
        move.l  ([0,%a0,%d1.l*2]),%d0           | pre-indexed: through the long at data+8
        expect  %d0,0x55667788,5
        lea     ([0,%a0,%d1.l*2],0x10),%a1      | pre-indexed with an outer displacement
        move.l  data+8,%d3
        add.l   #0x10,%d3
        same    %a1,%d3,6
        move.l  ([%a0]),%d0                     | memory indirect with base and index
        expect  %d0,0x11223344,7                | (data) -> ptr1 -> the long there
        lea     -0x10000(%a0),%a3               | a 32-bit base displacement
        move.l  (0x10000,%a3),%d0
        expect  %d0,ptr1,8
        moveq   #2,%d1
        move.l  (table,%pc,%d1.l*4),%d0         | PC-relative with a scaled index
        expect  %d0,0x33333333,9
        move.l  ([ptrs,%pc]),%d0                | PC memory indirect
        expect  %d0,0x11111111,10
        lea     ([0x100,%za0],%d1.w*8,-4),%a1   | base suppressed, post-indexed
        move.l  0x100,%d3                       | the unexpected-handler vector
        add.l   #16-4,%d3
        same    %a1,%d3,11
        lea     oddptr,%a4
        move.l  ([1,%a4]),%d0                   | a pointer at an odd address
        expect  %d0,0x11223344,12
        bra     finish

        .even
table:  .long   0x11111111,0x22222222,0x33333333
ptrs:   .long   table
data:   .long   ptr1,0,ptr2,0
ptr1:   .long   0x11223344
ptr2:   .long   0x55667788
oddptr: .byte   0
        .long   ptr1
