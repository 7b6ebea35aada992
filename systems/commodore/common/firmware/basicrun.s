; LOAD and RUN of the stand-in BASICs whose LOAD prints LOADING and takes the end of
; the program from the KERNAL's X/Y (the PET, the VIC-20 and the Plus/4). Each machine's
; basic.s includes it after basicloop.s; RUN falls through into basicwords.s.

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
