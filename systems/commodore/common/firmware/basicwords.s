; The stand-in BASICs' shared words: SYS, the syntax error, spaces, keyword matching,
; decimal numbers and the keyword table. Included by each machine's basic.s, which defines
; PTR, LINNUM, SYSTOKEN, ready and the texts.
sys:
        jsr number
        bcs syntax
        jsr call
        jmp ready

call:
        jmp (LINNUM)

syntax:
        ldx #0
@text:  lda syntaxText,x
        beq @done
        jsr CHROUT
        inx
        bne @text
@done:  jmp ready

skipSpaces:
        lda (PTR),y
        cmp #' '
        bne @done
        iny
        bne skipSpaces
@done:  rts

; Carry clear when the text at PTR,Y starts with keyword X of the table; Y then follows it.
keyword:
        sty LINNUM
@next:  lda keywords,x
        beq @match
        cmp (PTR),y
        bne @no
        inx
        iny
        bne @next
@match: clc
        rts
@no:    ldy LINNUM
        sec
        rts

; Reads a decimal number at PTR,Y into LINNUM; carry set when there is no digit.
number:
        jsr skipSpaces
        lda #0
        sta LINNUM
        sta LINNUM + 1
        lda (PTR),y
        sec
        sbc #'0'
        cmp #10
        bcs @done
@digit: lda (PTR),y
        sec
        sbc #'0'
        cmp #10
        bcs @end
        pha
        asl LINNUM
        rol LINNUM + 1
        lda LINNUM
        sta $16
        lda LINNUM + 1
        sta $17
        asl LINNUM
        rol LINNUM + 1
        asl LINNUM
        rol LINNUM + 1
        clc
        lda LINNUM
        adc $16
        sta LINNUM
        lda LINNUM + 1
        adc $17
        sta LINNUM + 1
        pla
        clc
        adc LINNUM
        sta LINNUM
        bcc @same
        inc LINNUM + 1
@same:  iny
        bne @digit
@end:   clc
@done:  rts

keywords:
        .byte "RUN", 0
        .byte "SYS", 0
        .byte "LOAD", 0
