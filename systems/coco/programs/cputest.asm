; The assembler's check: every addressing form and instruction group the project's
; 6809 programs use, run on the 6809 interpreter. Results go to RESULT on, one byte
; (or word) each, in the order the test lists them; it ends in a loop at DONE.
RESULT  equ $0200
        org $1000
start   lds #$0F00
        ldu #$0E00
        ldx #RESULT
        lda #$12
        sta ,x+             ; 0: immediate
        ldd #$5678
        std ,x++            ; 1-2: 16-bit immediate, auto increment by two
        lda data
        sta ,x+             ; 3: extended ($A5)
        lda #$77
        sta <$40
        clra
        ldb <$40
        stb ,x+             ; 4: direct ($77)
        ldy #table+2
        lda 1,y
        sta ,x+             ; 5: 5-bit offset (table[3] = 4)
        lda -2,y
        sta ,x+             ; 6: negative 5-bit offset (1)
        ldy #table-100
        lda 101,y
        sta ,x+             ; 7: 8-bit offset (2)
        ldy #table-300
        lda 302,y
        sta ,x+             ; 8: 16-bit offset (3)
        ldy #table
        ldb #4
        lda b,y
        sta ,x+             ; 9: accumulator offset (5)
        lda [ptr]
        sta ,x+             ; 10: extended indirect (table[1] = 2)
        leay table,pcr
        lda 2,y
        sta ,x+             ; 11: PC-relative (3)
        ldy #ptr
        lda [,y]
        sta ,x+             ; 12: indexed indirect (2)
        lda #$F0
        adda #$20
        adca #0
        sta ,x+             ; 13: carry ($11)
        lda #12
        ldb #13
        mul
        stb ,x+             ; 14: MUL (156)
        ldd #$1234
        exg a,b
        std ,x++            ; 15-16: EXG ($34 $12)
        ldd #$ABCD
        pshs d
        puls y
        sty ,x++            ; 17-18: PSHS/PULS ($AB $CD)
        clrb
        lda #10
sum     pshs a
        addb ,s+
        deca
        bne sum
        stb ,x+             ; 19: a loop (55)
        bsr sub
        sta ,x+             ; 20: BSR ($99)
        jsr sub2
        sta ,x+             ; 21: JSR ($66)
        ldb #$80
        sex
        sta ,x+             ; 22: SEX ($FF)
        lda #$09
        adda #$01
        daa
        sta ,x+             ; 23: DAA ($10)
        lbra far
back    lda #'Y'
        sta ,x+             ; 25: back from a long branch
        ldd #$1000
        subd #1
        cmpd #$0FFF
        beq eq1
        lda #0
        bra eq2
eq1     lda #1
eq2     sta ,x+             ; 26: SUBD/CMPD (1)
        tfr x,d
        stb ,x+             ; 27: TFR (low byte of RESULT+27 = $1B)
        lda #$81
        lsra
        rora
        sta ,x+             ; 28: shifts ($A0)
done    bra done

sub     lda #$99
        rts
sub2    lda #$66
        rts
far     lda #'L'
        sta ,x+             ; 24: long branch
        lbra back

data    fcb $A5
table   fcb 1,2,3,4,5
ptr     fdb table+1
