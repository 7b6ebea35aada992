; The stand-in BASICs' start and command loop: READY., a line read through GETIN and the
; dispatch by keyword. Each machine's basic.s includes it first, its own system.inc
; coming from that machine's folder, and follows it with its LOAD and RUN.
.include "system.inc"

.ifndef LINE
LINE    = $0200         ; the line being typed (a machine's system.inc may move it)
.endif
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
