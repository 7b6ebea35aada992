| Self-checking 68000 program for the processor tests. It checks what a single
| instruction cannot show: traps and their stacked PCs, privilege violations, trace,
| interrupts from the test bus's timer (with STOP and a level-7 edge), bus and address
| errors, then writes the pass word and ends on an odd supervisor stack (halted).
|
| Test bus: 0xE00000 timer (word: cycles until the interrupt), 0xE00002 its level,
| 0xE00004 result (0x600D passed, otherwise the number of the failed check),
| 0xF00000 and up: bus error.

        .equ    TIMER, 0xE00000
        .equ    TLEVEL, 0xE00002
        .equ    RESULT, 0xE00004
        .equ    BUSERR, 0xF00000

        .equ    count, 0xF000
        .equ    lastvec, 0xF002
        .equ    lastpc, 0xF004
        .equ    resume, 0xF008
        .equ    savesp, 0xF00C
        .equ    irqflag, 0xF010
        .equ    tracecount, 0xF012

        .text
vectors:
        .long   0x10000, start, hbus, haddr, hillegal, hzerodiv, hchk, htrapv
        .long   hpriv, htrace, hlinea, hlinef, unexpected, unexpected, unexpected, unexpected
        .rept   8
        .long   unexpected
        .endr
        .long   unexpected, unexpected, unexpected, unexpected, hirq4, unexpected, unexpected, hirq7
        .rept   15
        .long   htrap
        .endr
        .long   hsuper
        .rept   208
        .long   unexpected
        .endr

        .org    0x400
start:
        clr.w   count
| 1: TRAP #3 stacks the address after it
        moveq   #1,%d7
        trap    #3
t1ret:  cmpi.w  #1,count
        bne     fail
        cmpi.w  #35,lastvec
        bne     fail
        cmpi.l  #t1ret,lastpc
        bne     fail
| 2: DIVU by zero stacks the address after the instruction, leaves Dn
        moveq   #2,%d7
        moveq   #0,%d1
        move.l  #100,%d0
        divu    %d1,%d0
t2ret:  cmpi.w  #5,lastvec
        bne     fail
        cmpi.l  #t2ret,lastpc
        bne     fail
        cmpi.l  #100,%d0
        bne     fail
| 3: CHK out of bounds
        moveq   #3,%d7
        move.w  #10,%d0
        chk     #5,%d0
t3ret:  cmpi.w  #6,lastvec
        bne     fail
        cmpi.l  #t3ret,lastpc
        bne     fail
| 4: TRAPV traps only with V set
        moveq   #4,%d7
        clr.w   lastvec
        move    #0,%ccr
        trapv
        tst.w   lastvec
        bne     fail
        move    #2,%ccr
        trapv
t4ret:  cmpi.w  #7,lastvec
        bne     fail
        cmpi.l  #t4ret,lastpc
        bne     fail
| 5: a privileged instruction in user mode stacks its own address
        moveq   #5,%d7
        lea     0xE000,%a0
        move.l  %a0,%usp
        andi    #0xDFFF,%sr
t5ins:  move    #0x2700,%sr
        cmpi.w  #8,lastvec
        bne     fail
        cmpi.l  #t5ins,lastpc
        bne     fail
        move.l  %sp,%d0
        cmpi.l  #0xE000,%d0
        bne     fail
        trap    #15
        move.l  %sp,%d0
        cmpi.l  #0x10000,%d0
        bne     fail
| 6: ILLEGAL, line A and line F stack the opcode's address
        moveq   #6,%d7
t6a:    illegal
        cmpi.w  #4,lastvec
        bne     fail
        cmpi.l  #t6a,lastpc
        bne     fail
t6b:    .word   0xA123
        cmpi.w  #10,lastvec
        bne     fail
        cmpi.l  #t6b,lastpc
        bne     fail
t6c:    .word   0xF123
        cmpi.w  #11,lastvec
        bne     fail
        cmpi.l  #t6c,lastpc
        bne     fail
| 7: trace: the instruction that sets T is not traced, the one that clears it is
        moveq   #7,%d7
        clr.w   tracecount
        ori     #0x8000,%sr
        nop
        nop
        andi    #0x7FFF,%sr
        cmpi.w  #3,tracecount
        bne     fail
| 8: an interrupt waits for the mask and is taken right after the SR write
        moveq   #8,%d7
        move    #0x2700,%sr
        clr.w   irqflag
        move.w  #100,TIMER
        move.w  #4,TLEVEL
        move.w  #200,%d0
1:      dbf     %d0,1b
        tst.w   irqflag
        bne     fail
        move    #0x2300,%sr
        cmpi.w  #4,irqflag
        bne     fail
| 9: STOP waits for the interrupt
        moveq   #9,%d7
        move    #0x2700,%sr
        clr.w   irqflag
        move.w  #300,TIMER
        move.w  #4,TLEVEL
        stop    #0x2300
        cmpi.w  #4,irqflag
        bne     fail
| 10: a level-7 request is taken with the mask at 7
        moveq   #10,%d7
        move    #0x2700,%sr
        clr.w   irqflag
        move.w  #100,TIMER
        move.w  #7,TLEVEL
        move.w  #200,%d0
1:      tst.w   irqflag
        dbne    %d0,1b
        cmpi.w  #7,irqflag
        bne     fail
| 11: bus error
        moveq   #11,%d7
        clr.w   lastvec
        move.l  %sp,savesp
        move.l  #t11ret,resume
        move.w  BUSERR,%d0
        nop
        nop
t11ret: cmpi.w  #2,lastvec
        bne     fail
| 12: address error on an odd word read
        moveq   #12,%d7
        clr.w   lastvec
        move.l  #t12ret,resume
        move.w  0x1001,%d0
        nop
t12ret: cmpi.w  #3,lastvec
        bne     fail
| 13: address error on a jump to an odd address
        moveq   #13,%d7
        clr.w   lastvec
        move.l  #t13ret,resume
        lea     0x1001,%a0
        jmp     (%a0)
t13ret: cmpi.w  #3,lastvec
        bne     fail
| passed; then an odd supervisor stack makes the next exception a double fault
        move.w  #0x600D,RESULT
        move.l  #0x10001,%sp
        trap    #0
        move.w  #0xDEAD,RESULT
2:      bra.s   2b

fail:   move.w  %d7,RESULT
3:      bra.s   3b

| Short frames: SR at 0(sp), PC at 2(sp) on both models.
record: move.l  2(%sp),lastpc
        addq.w  #1,count
        rte
htrap:  move.w  #35,lastvec
        bra.s   record
hzerodiv:
        move.w  #5,lastvec
        bra.s   record
hchk:   move.w  #6,lastvec
        bra.s   record
htrapv: move.w  #7,lastvec
        bra.s   record
hpriv:  move.w  #8,lastvec
        move.l  2(%sp),lastpc
        addq.l  #4,2(%sp)
        rte
hillegal:
        move.w  #4,lastvec
        bra.s   skip2
hlinea: move.w  #10,lastvec
        bra.s   skip2
hlinef: move.w  #11,lastvec
skip2:  move.l  2(%sp),lastpc
        addq.l  #2,2(%sp)
        rte
hsuper: ori.w   #0x2000,(%sp)
        rte
htrace: addq.w  #1,tracecount
        rte
hirq4:  move.w  #4,irqflag
        rte
hirq7:  move.w  #7,irqflag
        rte
| Group-0 faults: back to the saved stack and the resume address.
hbus:   move.w  #2,lastvec
        bra.s   back
haddr:  move.w  #3,lastvec
back:   move.l  savesp,%sp
        movea.l resume,%a0
        jmp     (%a0)
unexpected:
        move.w  #0xEE,RESULT
4:      bra.s   4b
