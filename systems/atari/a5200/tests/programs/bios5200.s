; A 2 KB stand-in for the 5200 firmware: clears RAM and the chips, points the RAM
; interrupt vectors at a plain return, and starts the cartridge through the address
; in the last two bytes of its window. NMIs go through VDSLST or VVBLK by NMIST,
; IRQs through VIRQ.
.include "hw5200.inc"

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    tax
clear_chips:
    sta $C000,x          ; GTIA
    sta $D400,x          ; ANTIC
    sta $E800,x          ; POKEY
    inx
    cpx #$20
    bne clear_chips
    ldx #0
clear_ram:
.repeat 64, P
    sta P*256,x
.endrepeat
    inx
    beq cleared
    jmp clear_ram
cleared:
    ldx #5
vectors:
    lda default_vectors,x
    sta VDSLST,x
    dex
    bpl vectors
    jmp ($BFFE)

nmi:
    bit NMIST
    sta NMIRES
    bpl not_dli
    jmp (VDSLST)
not_dli:
    jmp (VVBLK)

irq:
    jmp (VIRQ)

return:
    rti

default_vectors:
    .word return, return, return

.segment "VECTORS"
    .word nmi, reset, irq
