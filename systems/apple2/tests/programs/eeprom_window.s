; Selects window $1234 of the slot 5 EEPROM card and copies its 16 bytes to $10-$1F.
; The test rewrites the two window bytes at $0301 and $0306.
        .org $0300
        lda #$34
        sta $C0D0
        lda #$12
        sta $C0D1
        ldx #0
copy:   lda $C0D0,x
        sta $10,x
        inx
        cpx #$10
        bne copy
here:   jmp here
