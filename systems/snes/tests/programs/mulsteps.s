; What $4216/$4217 and $4214/$4215 show on each bus cycle of a multiplication: $4203
; starts it, and reads from 3 to 9 cycles after that write land on successive steps. The
; bytes read go to $7E:0010 onwards ($4216), $0020 ($4217), $0030 ($4214) and $0040
; ($4215), in order of the cycle offset; the test compares them with the partial
; products and the shifted operands. $0050/$0051 hold a product whose $4203 was written
; again during its steps. Every product starts a fixed time after a horizontal timer
; interrupt (taken by WAI with interrupts masked), away from the DRAM refresh, whose
; 40 clocks would add five steps.
.include "common.inc"

OPA = $B7
OPB = $5D
OPC = $A3   ; the $4202 operand of the product written again: bit 4 clear, see below

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

; Waits for the timer's dot on the next line (twice: the second wake-up is exact).
.macro SYNC
    bit <$11
    wai
    bit <$11
    wai
.endmacro

; Starts a product; the next instruction's read lands `offset` cycles after the write.
.macro START
    SYNC
    lda #OPA
    sta $4202
    lda #OPB
    sta $4203
.endmacro

; Reads `reg` after the product started, with `nops` two-cycle NOPs and an
; instruction of the given form (dp: 3 cycles, abs: 4, long: 5), stored at `to`.
.macro PROBE reg, nops, form, to
    START
    .repeat nops
    nop
    .endrepeat
    .if form = 3
    lda <(reg & $FF)
    .elseif form = 4
    lda a:reg
    .else
    lda f:reg
    .endif
    sta a:to
    nop
    nop
    nop
    nop
.endmacro

.macro PROBES reg, base
    PROBE reg, 0, 3, base + 0   ; 3 cycles after the write
    PROBE reg, 0, 4, base + 1   ; 4
    PROBE reg, 0, 5, base + 2   ; 5
    PROBE reg, 1, 4, base + 3   ; 6
    PROBE reg, 1, 5, base + 4   ; 7
    PROBE reg, 2, 4, base + 5   ; 8
    PROBE reg, 2, 5, base + 6   ; 9
.endmacro

Main:
    sep #$20
    rep #$10
    pea $4200
    pld                 ; direct page on the CPU registers for the 3-cycle read
    lda #110
    sta <$07
    stz <$08
    lda #$10
    sta <$00            ; the horizontal timer at dot 110 of every line
    PROBES $4216, $0010
    PROBES $4217, $0020
    PROBES $4214, $0030
    PROBES $4215, $0040
    ; $4203 written again (with another value) after four or five steps: OPC's bit 4 is
    ; clear, so either way only the steps of bits 5 to 7 are left in the product.
    SYNC
    lda #OPC
    sta <$02
    lda #OPB
    sta <$03
    lda #$34
    sta <$03
    nop
    nop
    nop
    nop
    lda <$16
    sta a:$0050
    lda <$17
    sta a:$0051
    stz <$00
    pea $0000
    pld
    FINISH 1, doneText

.segment "RODATA"
doneText: .byte "mulsteps: read every step", 0
