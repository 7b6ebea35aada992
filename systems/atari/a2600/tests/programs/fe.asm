; FE check: bank 0 runs at $F000, bank 1 at $D000, each holding its number at offset
; $80. A JSR into $Dxxx switches to bank 1 and its RTS back to $Fxxx returns to bank 0.
; The banks seen go to $80 (before), $81 (inside the call) and $82 (after); $F0 = $55
; when it has finished.
        processor 6502

        org $0000
        rorg $F000
start   sei
        cld
        ldx #$FF
        txs
        lda $F080
        sta $80
        jsr inBank1
        lda $F080
        sta $82
        lda #$55
        sta $F0
hang    jmp hang

        org $0080
        rorg $F080
        .byte 0

        org $0FFC
        rorg $FFFC
        .word start
        .word start

        org $1000
        rorg $D000
        ds $80, 0
        .byte 1

        org $1100
        rorg $D100
inBank1 lda $D080
        sta $81
        rts

        org $1FFC
        rorg $DFFC
        .word start
        .word start
