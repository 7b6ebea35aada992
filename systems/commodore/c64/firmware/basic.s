; A BASIC of our own that knows three commands: RUN jumps to the SYS address in the first
; line of the program at TXTTAB, SYS n jumps to n, LOAD reads the next program from tape. Lines come from the keyboard buffer
; through GETIN; while it waits for one, BLINK and KEYCOUNT are 0.
.include "system.inc"

LINE    = $0200         ; the line being typed
SYSTOKEN = $9E

.segment "CODE"
        .word cold, warm
        .byte "VANTILE BASIC"

cold:
        ldx #0
@text:  lda banner,x
        beq ready
        jsr CHROUT
        inx
        bne @text

warm:
ready:
        lda COLUMN              ; a program may leave the cursor inside a row
        beq @home
        lda #$0D
        jsr CHROUT
@home:  ldx #0
@text:  lda readyText,x
        beq main
        jsr CHROUT
        inx
        bne @text

main:
        ldx #0
        stx BLINK
@wait:  jsr GETIN
        beq @wait
        cmp #$0D
        beq @enter
        cpx #79
        bcs @wait
        sta LINE,x
        inx
        jsr CHROUT
        jmp @wait
@enter: lda #0
        sta LINE,x
        lda #1
        sta BLINK
        lda #$0D
        jsr CHROUT
        lda #<LINE
        sta PTR
        lda #>LINE
        sta PTR + 1
        ldy #0
        jsr skipSpaces
        lda (PTR),y
        beq main
        ldx #0
        jsr keyword
        bcc run
        ldx #4
        jsr keyword
        bcc sys
        ldx #8
        jsr keyword
        bcc load
        jmp syntax

; LOAD: the next program on the tape; the KERNAL sets the program's end.
load:
        jsr LOAD
        jmp ready

; RUN: the first line must start with SYS and a number.
run:
        lda TXTTAB
        sta PTR
        lda TXTTAB + 1
        sta PTR + 1
        ldy #1
        lda (PTR),y             ; no program: nothing to run
        beq ready
        ldy #4
        jsr skipSpaces
        lda (PTR),y
        cmp #SYSTOKEN
        bne syntax
        iny
        ; fall through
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
banner:
        .byte $0D, "    **** VANTILE 64 STAND-IN BASIC ****", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
