; Started by RUN: prints HELLO, counts its runs at $3000 and returns to BASIC.
.include "system.inc"

.segment "LOADADDR"
        .word $1001

.segment "CODE"
        .word @end, 10          ; 10 SYS 4110
        .byte $9E, " 4110", 0
@end:   .word 0
start:
        .assert start = 4110, error, "the SYS address must follow the stub"
        ldx #0
@text:  lda hello,x
        beq @done
        jsr CHROUT
        inx
        bne @text
@done:  inc $3000
        rts
hello:  .byte "HELLO", 0
