| EEPROM saves from the 68000, bit by bit through Jerry (a read at EESELECT starts a
| command, bit 0 of a byte written at EEBIT clocks a bit in, a read there clocks a bit of
| a READ out onto bit 0 of EEDATA): a boot count kept in word 0, eight words written and
| read back, a write refused after EWDS, ERASE, and a READ running on into the next word.
| BOOTS gets the count found at start (0 on a blank chip), so a test can run the
| cartridge again on the saved contents and see it go up.
        .include "blit_common.inc"

        .equ    BOOTS, 0x4108
        .equ    EESELECT, 0xF15001
        .equ    EEBIT, 0xF14801
        .equ    EEDATA, 0xF14001

tests:
| 1: the boot count: word 0 (0xFFFF on a blank chip means none) plus one.
        moveq   #0, %d1
        bsr     eeread
        cmpi.w  #0xFFFF, %d0
        bne.s   1f
        moveq   #0, %d0
1:      move.w  %d0, BOOTS
        bsr     ewen
        moveq   #0, %d1
        move.w  BOOTS, %d0
        addq.w  #1, %d0
        bsr     eewrite
        moveq   #0, %d1
        bsr     eeread
        move.w  BOOTS, %d1
        addq.w  #1, %d1
        sub.w   %d1, %d0
        ext.l   %d0
        VERDICT "boot count stored"

| 2: words 1..8 hold i * 0x1357.
        moveq   #1, %d1
2:      move.w  %d1, %d0
        mulu    #0x1357, %d0
        bsr     eewrite
        addq.w  #1, %d1
        cmpi.w  #9, %d1
        bne.s   2b
        moveq   #0, %d5
        moveq   #1, %d1
3:      bsr     eeread
        move.w  %d1, %d3
        mulu    #0x1357, %d3
        cmp.w   %d3, %d0
        beq.s   4f
        addq.l  #1, %d5
4:      addq.w  #1, %d1
        cmpi.w  #9, %d1
        bne.s   3b
        move.l  %d5, %d0
        VERDICT "eight words read back"

| 3: word 9 written while enabled keeps its value through a write after EWDS.
        moveq   #9, %d1
        move.w  #0x5A5A, %d0
        bsr     eewrite
        bsr     ewds
        moveq   #9, %d1
        moveq   #0, %d0
        bsr     eewrite
        moveq   #9, %d1
        bsr     eeread
        subi.w  #0x5A5A, %d0
        ext.l   %d0
        VERDICT "write refused after ewds"

| 4: ERASE sets word 10 to 0xFFFF.
        bsr     ewen
        moveq   #10, %d1
        move.w  #0x0F0F, %d0
        bsr     eewrite
        move.l  #0x1C0+10, %d0
        bsr     eecmd
        moveq   #10, %d1
        bsr     eeread
        addq.w  #1, %d0
        ext.l   %d0
        VERDICT "erase"

| 5: a READ of word 1 clocked for 32 bits gives words 1 and 2.
        move.l  #0x180+1, %d0
        bsr     eecmd
        moveq   #31, %d4
        bsr     clockout
        cmpi.l  #0x135726AE, %d0
        seq     %d0
        addq.b  #1, %d0
        ext.w   %d0
        ext.l   %d0
        VERDICT "read runs on into the next word"
        bsr     ewds
        rts

| Starts a command: selects the chip, then sends the low nine bits of %d0.
eecmd:  tst.b   EESELECT
        moveq   #9, %d2
| Sends the low %d2 bits of %d0, most significant first.
eesend: subq.w  #1, %d2
1:      move.l  %d0, %d3
        lsr.l   %d2, %d3
        andi.b  #1, %d3
        move.b  %d3, EEBIT
        dbra    %d2, 1b
        rts
ewen:   move.l  #0x130, %d0
        bra.s   eecmd
ewds:   move.l  #0x100, %d0
        bra.s   eecmd
| Word %d1 into %d0.w.
eeread: move.l  #0x180, %d0
        or.w    %d1, %d0
        bsr.s   eecmd
        moveq   #15, %d4
| %d4 + 1 bits clocked out into %d0, the first one highest.
clockout:
        moveq   #0, %d0
1:      tst.b   EEBIT
        move.b  EEDATA, %d3
        lsr.b   #1, %d3
        roxl.l  #1, %d0
        dbra    %d4, 1b
        rts
| %d0.w into word %d1 (%d1 kept).
eewrite:
        move.w  %d0, -(%sp)
        move.l  #0x140, %d0
        or.w    %d1, %d0
        bsr.s   eecmd
        moveq   #0, %d0
        move.w  (%sp)+, %d0
        moveq   #16, %d2
        bra.s   eesend
