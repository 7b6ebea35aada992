; No-Slot-Clock: internal ROM at $C800, a read clears the shift register, the 64
; recognition bits at $0380 sent as write accesses ($C800 for 0, $C801 for 1), then 64
; read accesses ($C804) shifted into $10-$17.
        .setcpu "65C02"
        .org $0300
        lda $C300
        lda $C804
        ldx #0
byte:   lda pattern,x
        ldy #8
sbit:    lsr a
        pha
        bcc zero
        lda $C801
        bra sent
zero:   lda $C800
sent:   pla
        dey
        bne sbit
        inx
        cpx #8
        bne byte
        ldx #0
rbyte:  ldy #8
rbit:   lda $C804
        lsr a
        ror $10,x
        dey
        bne rbit
        inx
        cpx #8
        bne rbyte
here:   jmp here
        .res $0380 - *, 0
pattern: .byte $C5, $3A, $A3, $5C, $C5, $3A, $A3, $5C
