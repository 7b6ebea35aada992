; Raster interrupts for timing the start of the handler: the ROMs are switched out so the
; processor goes from the vector at 0xFFFE straight to the handler, whose first instruction
; is the one timed (the test steps the processor and reads the chip's cycle there). The main
; program is an endless run of NOPs; the handler alternates between lines 100 and 0 and
; spends three cycles more on every second interrupt, so the NOPs meet the interrupt in both
; phases. Results in RAM from 0xC000:
;   C000.. the raster line read by each handler's first instruction (16 entries)
;   C010   interrupts taken (stops counting at 16)
.include "system.inc"

.segment "LOADADDR"
        .word $0801

.segment "CODE"
        .word @end, 10          ; 10 SYS 2062
        .byte $9E, " 2062", 0
@end:   .word 0
start:
        .assert start = 2062, error, "the SYS address must follow the stub"
        sei
        lda #$7F
        sta $DC0D
        sta $DD0D
        lda $DC0D
        lda $DD0D
        lda #0
        sta $C010
        sta $D015
        lda #$35                ; RAM under the ROMs, I/O kept
        sta $01
        lda #<handler
        sta $FFFE
        lda #>handler
        sta $FFFF
        lda #<ignore
        sta $FFFA
        lda #>ignore
        sta $FFFB
        lda #$1B
        sta $D011
        lda #100
        sta $D012
        lda #$0F
        sta $D019
        lda #1
        sta $D01A
        cli
slide:
        .repeat 200
        nop
        .endrepeat
        jmp slide

handler:
        lda $D012               ; the timed instruction
        pha
        txa
        pha
        ldx $C010
        cpx #16
        bcs @full
        tsx
        lda $0102,x             ; the line, from the stack
        ldx $C010
        sta $C000,x
        inc $C010
@full:  lda $C010
        and #1
        beq @even               ; odd counts take three cycles more
        nop
        nop
@even:  nop
        lda $C010
        and #2
        beq @line100
        lda #0
        beq @set
@line100:
        lda #100
@set:   sta $D012
        lda #$0F
        sta $D019
        pla
        tax
        pla
        rti

ignore: rti
