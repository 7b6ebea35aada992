; Raster and vertical-blank interrupts. The backdrop is blue until the raster compare
; of display line 100, where the handler makes it red; vertical blank makes it blue
; again and counts frames in RESULTS (16 bits). RESULTS+2 counts raster interrupts.
.include "pce.inc"

.segment "CODE"
reset:
    pce_start
    vdc_init
    set_colour $000, $0007
    set_colour $100, $0000
    vreg $06, 64 + 1 + 100   ; RCR: display line 100
    vreg $05, $008C          ; background (all transparent), raster and vertical-blank interrupts
    lda #$05                 ; the video interrupt only
    sta IRQ_DISABLE
    cli
@idle:
    bra @idle

vdcInterrupt:
    pha
    lda a:VDC_ADDR
    bit #$04
    beq :+
    inc RESULTS+2
    stz VCE_ADDRLO
    stz VCE_ADDRHI
    lda #$38                 ; red
    sta VCE_DATALO
    stz VCE_DATAHI
    pla
    rti
:   bit #$20
    beq :+
    inc RESULTS
    bne :+
    inc RESULTS+1
:   stz VCE_ADDRLO
    stz VCE_ADDRHI
    lda #$07                 ; blue
    sta VCE_DATALO
    stz VCE_DATAHI
    pla
    rti

otherInterrupt:
    rti

.segment "VECTORS"
    .word otherInterrupt, vdcInterrupt, otherInterrupt, otherInterrupt, reset
