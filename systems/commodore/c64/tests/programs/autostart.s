; Started by RUN: prints HELLO, leaves a marker at 0xC000 and returns to BASIC.
.include "system.inc"

.segment "LOADADDR"
        .word $0801

.segment "CODE"
        .word @end, 10          ; 10 SYS 2062
        .byte $9E, " 2062", 0
@end:   .word 0
start:
        .assert start = 2062, error, "the SYS address must follow the stub"
        ldx #0
@text:  lda hello,x
        beq @done
        jsr CHROUT
        inx
        bne @text
@done:  inc $C000
        rts
hello:  .byte "HELLO", 0
