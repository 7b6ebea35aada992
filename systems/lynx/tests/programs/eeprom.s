; The cartridge EEPROM through its pins: chip select and clock are bits 7 and 1 of the
; cartridge's address counter (each port read counts it up), data in and out I/O bit 4.
; Enables writing, writes 0x1234 to word 5 and reads it back. $0200 holds the address width.
        .setcpu "65C02"
        .include "lynx.inc"
ADDRBITS = $0200
lo     = $80
hi     = $81
count  = $82
value  = $83
        .segment "STARTUP"
start:  sei
        lda #$1A
        sta IODIR
        ; EWEN: 1 00 11 then zeros
        jsr csOn
        lda #1
        jsr sendbit
        lda #0
        jsr sendbit
        lda #0
        jsr sendbit
        lda #$C0
        stz lo
        sta hi
        jsr sendTop
        jsr csOff
        ; WRITE word 5: 1 01 address 0x1234
        jsr csOn
        lda #1
        jsr sendbit
        lda #0
        jsr sendbit
        lda #1
        jsr sendbit
        jsr address5
        lda #$12
        sta hi
        lda #$34
        sta lo
        ldx #16
        jsr sendX
        jsr csOff
        ; READ word 5: 1 10 address, a 0, then sixteen bits
        jsr csOn
        lda #1
        jsr sendbit
        lda #1
        jsr sendbit
        lda #0
        jsr sendbit
        jsr address5
        lda #$0A                ; bit 4 in: the EEPROM's data out
        sta IODIR
        lda IODAT
        and #$10
        sta RESULT+2
        jsr recv8
        sta RESULT
        jsr recv8
        sta RESULT+1
        jsr csOff
        finish

; Chip select: the strobe clears the counter, 128 reads set its bit 7.
csOn:   lda #$03
        sta SYSCTL1
        lda #$02
        sta SYSCTL1
        ldx #128
:       lda RCART0
        dex
        bne :-
        rts
csOff:  lda #$03
        sta SYSCTL1
        lda #$02
        sta SYSCTL1
        rts

; One bit (A = 0 or 1): data in, then four reads, the second of which raises the clock.
; A is not kept.
sendbit: asl
        asl
        asl
        asl
        sta IODAT
        lda RCART0
        lda RCART0
        lda RCART0
        lda RCART0
        rts

; The address 5 in ADDRBITS bits.
address5:
        lda #5
        sta lo
        stz hi
        lda #16
        sec
        sbc ADDRBITS
        tax
        beq :++
:       asl lo
        rol hi
        dex
        bne :-
:       ldx ADDRBITS
        ; fall through
; Sends the top X bits of hi:lo.
sendX:  asl lo
        rol hi
        lda #0
        rol
        phx
        jsr sendbit
        plx
        dex
        bne sendX
        rts
; Sends the top ADDRBITS bits of hi:lo (EWEN's 11 and zeros).
sendTop: ldx ADDRBITS
        bra sendX

; Eight bits of data out, most significant first.
recv8:  lda #8
        sta count
        stz value
:       lda RCART0
        lda RCART0
        lda RCART0
        lda RCART0
        lda IODAT
        and #$10
        cmp #$10                ; carry = the bit
        rol value
        dec count
        bne :-
        lda value
        rts
