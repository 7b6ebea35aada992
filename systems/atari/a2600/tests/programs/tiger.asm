; Bank-switching check for 3F (Tigervision, 8 KB in 2 KB banks): every 2 KB bank holds
; its number at its start; the checker runs from the fixed top bank. A write of n to
; $3F maps bank n at $1000; what $1000 then shows goes to $80+n, and $F0 = $55 at the end.
        processor 6502
BANK    SET 0
        REPEAT 4
        org BANK * $800
        .byte BANK
BANK    SET BANK + 1
        REPEND

        org $1F00
        rorg $1F00
start   sei
        cld
        ldx #$FF
        txs
        ldx #0
loop    stx $3F
        lda $1000
        sta $80,x
        inx
        cpx #3
        bne loop
        lda #$55
        sta $F0
hang    jmp hang

        org $1FFC
        rorg $1FFC
        .word start
        .word start
