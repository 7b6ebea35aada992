; DPC check: two 4 KB banks switched at $1FF8/$1FF9 like F8, each holding its number
; at $1080 and the same checker at $1F00, then the 2 KB display ROM (byte k = 3k + 1).
; The checker records the banks seen at $80/$81, three display bytes read through
; fetcher 0 from the start of the ROM at $82-$84 and three values of the random
; generator after its reset at $85-$87; $F0 = $55 when it has finished.
        processor 6502

BANK    SET 0
        REPEAT 2
        org BANK * $1000
        rorg $1000
        ds $80, 0               ; the DPC registers
        .byte BANK

        org BANK * $1000 + $F00
        rorg $1F00
        SUBROUTINE
        sei
        cld
        ldx #$FF
        txs
        ldx #0
.bank   lda $1FF8,x
        lda $1080
        sta $80,x
        inx
        cpx #2
        bne .bank
        lda #$FF
        sta $1050               ; fetcher 0 low counter byte
        lda #$07
        sta $1058               ; high bits: counter $7FF reads display byte 0
        ldx #0
.fetch  lda $1008               ; fetcher 0 data
        sta $82,x
        inx
        cpx #3
        bne .fetch
        sta $1070               ; random generator reset
        ldx #0
.random lda $1000
        sta $85,x
        inx
        cpx #3
        bne .random
        lda #$55
        sta $F0
.hang   jmp .hang

        org BANK * $1000 + $FFC
        rorg $1FFC
        .word $1F00
        .word $1F00
BANK    SET BANK + 1
        REPEND

        org $2000
K       SET 0
        REPEAT 2048
        .byte (K * 3 + 1) & $FF
K       SET K + 1
        REPEND
