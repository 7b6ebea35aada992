| The floating-point unit on a 68020: every format in and out, FINT and the integer
| stores by rounding mode, clamped stores, FScc and the predicates, FMOVEM, FMOVECR,
| FSINCOS, FSAVE/FRESTORE, and a packed operand taking the F-line exception.
        .include "common.inc"

        | Floating compare result: go on when equal.
        .macro  fcheck n
        fbeq    .Lfok\@
        move.w  #\n, RESULT
        stop    #0x2700
.Lfok\@:
        .endm

        .macro  rounding mode
        fmove.l #(\mode << 4), %fpcr
        .endm

start:
        fmove.l #-5, %fp2
        fmove.w %fp2, %d0
        cmpi.w  #0xFFFB, %d0
        check   1
        | the four rounding modes on 2.7, and ties to even on 2.5
        fmove.d #0r2.7, %fp0
        rounding 1
        fmove.l %fp0, %d1
        cmpi.l  #2, %d1
        check   2
        rounding 0
        fmove.l %fp0, %d1
        cmpi.l  #3, %d1
        check   3
        rounding 2
        fmove.l %fp0, %d1
        cmpi.l  #2, %d1
        check   4
        rounding 3
        fmove.l %fp0, %d1
        cmpi.l  #3, %d1
        check   5
        rounding 0
        fmove.d #0r2.5, %fp0
        fmove.l %fp0, %d1
        cmpi.l  #2, %d1
        check   6
        | FINT by mode
        fint.x  %fp0, %fp1
        fcmp.d  #0r2.0, %fp1
        fcheck  7
        rounding 3
        fint.x  %fp0, %fp1
        fcmp.d  #0r3.0, %fp1
        fcheck  8
        rounding 0
        fintrz.x %fp0, %fp1
        fcmp.d  #0r2.0, %fp1
        fcheck  9
        | clamped integer stores
        fmove.d #0r300.0, %fp0
        fmove.b %fp0, %d2
        cmpi.b  #127, %d2
        check   10
        fmove.s nan, %fp0
        fmove.l %fp0, %d2
        tst.l   %d2
        check   11
        fmove.d #0r-3e9, %fp0
        fmove.l %fp0, out
        cmpi.l  #0x80000000, out
        check   12
        | every format out to memory and back in
        fmove.d #0r-1.75, %fp3
        lea     out, %a0
        .irp    fmt, s, d, x
        fmove.\fmt %fp3, (%a0)
        fmove.\fmt (%a0), %fp4
        fcmp.x  %fp3, %fp4
        fcheck  13
        .endr
        fmove.d #0r-100.0, %fp3
        .irp    fmt, b, w, l
        fmove.\fmt %fp3, (%a0)
        fmove.\fmt (%a0), %fp4
        fcmp.x  %fp3, %fp4
        fcheck  14
        .endr
        cmpi.l  #0x3FFF0000, one    | the extended 1.0 reads as 1.0
        fmove.x one, %fp5
        fcmp.d  #0r1.0, %fp5
        fcheck  15
        | predicates and FScc after a compare
        fmove.d #0r1.0, %fp0
        fcmp.d  #0r2.0, %fp0
        fslt    %d3
        cmpi.b  #0xFF, %d3
        check   16
        fsogt   %d3
        tst.b   %d3
        check   17
        fbgt    bad
        fmove.s nan, %fp1
        fcmp.x  %fp1, %fp0
        fbun    1f
bad:    move.w  #18, RESULT
        stop    #0x2700
1:      fbogl   bad
        | arithmetic and conditions
        fmove.d #0r6.0, %fp0
        fmul.d  #0r7.0, %fp0
        fcmp.d  #0r42.0, %fp0
        fcheck  19
        fdiv.d  #0r0.0, %fp0
        fmove.l %fpsr, %d4
        btst    #25, %d4            | I
        bne.s   2f
        move.w  #20, RESULT
        stop    #0x2700
2:      fmove.d #0r-12.0, %fp0
        fgetman.x %fp0, %fp1
        fcmp.d  #0r-1.5, %fp1
        fcheck  21
        fgetexp.x %fp0, %fp1
        fcmp.d  #0r3.0, %fp1
        fcheck  22
        fmovecr #0x32, %fp6         | 1.0
        fcmp.d  #0r1.0, %fp6
        fcheck  23
        fmovecr #0x3C, %fp6
        fbne    bad
        fmove.d #0r0.0, %fp0
        fsincos.x %fp0, %fp1:%fp2   | cos into fp1, sin into fp2
        fcmp.d  #0r1.0, %fp1
        fcheck  24
        ftst.x  %fp2
        fcheck  25
        | FMOVEM through the stack
        fmove.d #0r5.0, %fp0
        fmove.d #0r-6.0, %fp1
        move.l  %sp, %a5
        fmovem.x %fp0/%fp1, -(%sp)
        move.l  %a5, %d0
        sub.l   %sp, %d0
        cmpi.l  #24, %d0
        check   26
        cmpi.l  #0x40010000, (%sp)  | 5.0 at the lower address
        check   27
        fmove.d #0r0.0, %fp0
        fmove.d #0r0.0, %fp1
        fmovem.x (%sp)+, %fp0/%fp1
        cmp.l   %a5, %sp
        check   28
        fcmp.d  #0r-6.0, %fp1
        fcheck  29
        | FSAVE pushes a null frame, FRESTORE pops it
        fsave   -(%sp)
        tst.l   (%sp)
        check   30
        frestore (%sp)+
        cmp.l   %a5, %sp
        check   31
        | packed decimal is refused: the F-line exception at the instruction
        clr.w   LASTVEC
        fmove.p (%a0), %fp0
        cmpi.w  #11, LASTVEC
        check   32
        passed

        .even
nan:    .long   0x7FC00000
one:    .long   0x3FFF0000, 0x80000000, 0
out:    .space  16
