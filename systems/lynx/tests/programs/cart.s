; Reads through the cartridge ports: shifts the page at $0201 in, reads eight bytes of bank 0,
; then with I/O bit 4 set (the alternate banks) the same page again, four bytes.
        .setcpu "65C02"
        .include "lynx.inc"
PAGE   = $0201
tmp    = $80
iobits = $81
        .segment "STARTUP"
start:  sei
        lda #$1A                ; address data, bank-1 enable and bit 3 out
        sta IODIR
        stz iobits
        jsr select
        ldx #0
:       lda RCART0
        sta RESULT,x
        inx
        cpx #8
        bne :-
        lda #$10
        sta iobits
        jsr select
:       lda RCART0
        sta RESULT,x
        inx
        cpx #12
        bne :-
        finish

; Shifts PAGE in, most significant bit first, one rising strobe per bit.
select: lda PAGE
        sta tmp
        ldy #8
:       lda #0
        asl tmp
        bcc :+
        lda #$02
:       ora iobits
        sta IODAT
        lda #$03
        sta SYSCTL1
        lda #$02
        sta SYSCTL1
        dey
        bne :--
        rts
