; Bank-switching check for the 4 KB-bank boards (F8, F6, F4): every bank holds its
; number at $1000 and the same checker at $1F00. The checker selects each bank by a
; read of its hotspot, then again by a write, and stores what $1000 shows at $80+n and
; $90+n; $F0 = $55 when it has finished. NBANKS and HOTSPOT come from the command line.
        processor 6502

BANK    SET 0
        REPEAT NBANKS
        org BANK * $1000
        rorg $1000
        .byte BANK

        org BANK * $1000 + $F00
        rorg $1F00
        SUBROUTINE
        sei
        cld
        ldx #$FF
        txs
        ldx #0
.read   lda HOTSPOT,x           ; select bank x by reading its hotspot
        lda $1000
        sta $80,x
        inx
        cpx #NBANKS
        bne .read
        ldx #NBANKS-1
.write  sta HOTSPOT,x           ; and by writing it, last bank first
        lda $1000
        sta $90,x
        dex
        bpl .write
        lda #$55
        sta $F0
.hang   jmp .hang

        org BANK * $1000 + $FFC
        rorg $1FFC
        .word $1F00
        .word $1F00
BANK    SET BANK + 1
        REPEND
