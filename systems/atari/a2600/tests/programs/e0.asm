; Bank-switching check for E0 (8 KB in 1 KB slices): every 1 KB bank holds its number
; in its first byte; the checker runs from the fixed top slice (bank 7). For each of
; the three switchable slices and each bank it selects the bank through the slice's
; hotspot and counts reads that do not show that bank at $81; $80 counts the checks
; and $F0 = $55 when it has finished.
        processor 6502
        seg.u vars
        org $80
checks  ds 1
wrong   ds 1
slice   ds 1
ptr     ds 2

        seg code
BANK    SET 0
        REPEAT 8
        org BANK * $400
        .byte BANK
BANK    SET BANK + 1
        REPEND

        org $1F00
        rorg $1F00
start   sei
        cld
        ldx #$FF
        txs
        lda #0
        sta checks
        sta wrong
        sta slice
        sta ptr
nextSlice
        lda slice
        asl
        asl
        ora #$10
        sta ptr+1               ; $1000, $1400, $1800
        lda slice
        asl
        asl
        asl
        tax                     ; hotspot offset of bank 0 for this slice
        ldy #0
nextBank
        lda $1FE0,x             ; select bank y into the slice
        sty $F8
        ldy #0
        lda (ptr),y
        ldy $F8
        cmp $F8
        beq same
        inc wrong
same    inc checks
        inx
        iny
        cpy #8
        bne nextBank
        inc slice
        lda slice
        cmp #3
        bne nextSlice
        lda #$55
        sta $F0
hang    jmp hang

        org $1FFC
        rorg $1FFC
        .word start
        .word start
