; A BASIC of our own that knows three commands: RUN jumps to the SYS address in the first
; line of the program at TXTTAB, SYS n jumps to n, LOAD reads the next program from tape. Lines come from the keyboard buffer
; through GETIN; while it waits for one, BLINK and KEYCOUNT are 0.
.include "basicloop.s"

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
        .include "basicwords.s"
banner:
        .byte $0D, "    **** VANTILE 64 STAND-IN BASIC ****", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
