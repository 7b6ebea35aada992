; Started by RUN: prints HELLO, counts its runs at $1F00 and returns to BASIC.
CHROUT  = $FFD2

.segment "LOADADDR"
        .word $0401

.segment "CODE"
        .word @end, 10          ; 10 SYS 1038
        .byte $9E, " 1038", 0
@end:   .word 0
start:
        .assert start = 1038, error, "the SYS address must follow the stub"
        ldx #0
@text:  lda hello,x
        beq @done
        jsr CHROUT
        inx
        bne @text
@done:  inc $1F00
        rts
hello:  .byte "HELLO", 0
