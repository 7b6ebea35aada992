; What $4216/$4217 show on each bus cycle of a multiplication: $4203 starts it, and
; reads from 3 to 9 cycles after that write land on successive steps. The bytes read
; go to $7E:0010 onwards (low bytes) and $7E:0020 onwards (high bytes), in order of
; the cycle offset; the test compares them with the partial products.
.include "common.inc"

OPA = $B7
OPB = $5D

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

; Starts a product; the next instruction's read lands `offset` cycles after the write.
.macro START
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
    PROBES $4216, $0010
    PROBES $4217, $0020
    pea $0000
    pld
    FINISH 1, doneText

.segment "RODATA"
doneText: .byte "mulsteps: read every step", 0
