; A BASIC of our own for the PET that knows three commands: RUN jumps to the SYS address
; in the first line of the program at TXTTAB, SYS n jumps to n, LOAD reads the next
; program from tape. Lines come from the keyboard buffer through GETIN.
.ifdef BASIC4
.segment "LOW"          ; BASIC 4 fills $B000-$BFFF as well
        .byte "VANTILE BASIC 4"
.endif
.include "basicloop.s"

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
        .byte "*** VANTILE PET STAND-IN BASIC ***", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
loadingText:
        .byte "LOADING", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
