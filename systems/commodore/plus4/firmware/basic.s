; A BASIC of our own for the Plus/4 that knows three commands: RUN jumps to the SYS
; address in the first line of the program at TXTTAB, SYS n jumps to n, LOAD reads the
; next program from tape. Lines come from the keyboard buffer through GETIN; while it
; waits for one, BLINK and KEYCOUNT are 0.
.include "basicloop.s"

; LOAD: the block lands where the tape says; its end becomes the end of the program.
load:
        ldx #0
@text:  lda loadingText,x
        beq @go
        jsr CHROUT
        inx
        bne @text
@go:    jsr LOAD
        stx VARTAB
        sty VARTAB + 1
        jmp ready

; RUN: the first line must start with SYS and a number.
run:
        lda TXTTAB
        sta PTR
        lda TXTTAB + 1
        sta PTR + 1
        ldy #1
        lda (PTR),y             ; no program: nothing to run
        bne @some
        jmp ready
@some:
        ldy #4
        jsr skipSpaces
        lda (PTR),y
        cmp #SYSTOKEN
        bne syntax
        iny
        ; fall through
        .include "basicwords.s"
banner:
        .byte "** VANTILE PLUS/4 **", $0D, " STAND-IN BASIC", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
loadingText:
        .byte "LOADING", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
