| A straight run whose clock total the test adds up by hand from the clock model.
        .text
        .org    0
        .long   0x8000
        .long   start
        .org    0x1000
start:
        moveq   #1,%d0                  | 2 + line miss 3
        move.l  %d0,(%a0)               | 2 + write 3
        move.l  (%a0)+,%d1              | 2 + line miss 3 + read 3
        lea     (8,%a0,%d0.l*4),%a1     | 2 + line miss 3 (extension) + brief 1
        add.l   -(%a0),%d1              | 2 + predecrement 1 + read 3
        mulu.l  %d0,%d1                 | 2 + line miss 3 + 38
        divu.w  #3,%d1                  | 2 + line miss 3 + 40
        stop    #0x2700                 | 2 + line miss 3
