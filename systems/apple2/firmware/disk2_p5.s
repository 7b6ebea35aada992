; Stand-in Disk II boot ROM for slot 6: turns the motor on, steps the head out to
; track 0, finds sector 0, reads its data field, decodes the 6-and-2 values to $0800
; and jumps to $0801 with X = $60 (the slot times 16).
        .setcpu "65C02"
        .org    $C600

raw2    = $0300         ; the 86 two-bit groups
raw6    = $0200         ; the 256 six-bit values
phase   = $26
tmp     = $27
inv     = $0980         ; indexed by the disk byte ($80-$FF)

start:  ldy     #0              ; the disk bytes' values: inv[byte] = its place
        ldx     #$80
g1:     txa
        and     #$7F
        sta     tmp
        lsr     a
        and     tmp
        beq     g2              ; needs two neighbouring one bits
        txa
        eor     #$FF
        sta     tmp
        lsr     a
        and     tmp
        beq     g3
        sta     tmp
        dec     a
        and     tmp
        bne     g2              ; at most one pair of zero bits
g3:     tya
        sta     inv,x
        iny
g2:     inx
        bne     g1
        ldx     #$60
        lda     $C08E,x         ; read mode
        lda     $C08C,x
        lda     $C08A,x         ; drive 1
        lda     $C089,x         ; motor on
        lda     #0
        sta     phase
        ldy     #80             ; more half tracks than the disk has
recal:  lda     phase
        dec     a
        and     #3
        sta     phase
        asl     a
        ora     #$60
        tax
        lda     $C081,x         ; this phase on: one half track out
        dey
        bne     recal
        ldx     #$60

addr:   jsr     rdnib
addr1:  cmp     #$D5
        bne     addr
        jsr     rdnib
        cmp     #$AA
        bne     addr1
        jsr     rdnib
        cmp     #$96
        bne     addr1
        ldy     #4              ; volume and track
skip:   jsr     rdnib
        dey
        bne     skip
        jsr     rdnib           ; sector, 4-and-4
        sec
        rol     a
        sta     tmp
        jsr     rdnib
        and     tmp
        bne     addr            ; not sector 0

data:   jsr     rdnib
data1:  cmp     #$D5
        bne     data
        jsr     rdnib
        cmp     #$AA
        bne     data1
        jsr     rdnib
        cmp     #$AD
        bne     data1
        ldy     #0
r1:     lda     $C08C,x
        bpl     r1
        sta     raw2,y
        iny
        cpy     #86
        bne     r1
        ldy     #0
r2:     lda     $C08C,x
        bpl     r2
        sta     raw6,y
        iny
        bne     r2
        lda     $C088,x         ; motor off

        ; Disk bytes to six-bit values, undoing the running exclusive-or.
        lda     #0
        tax
t1:     ldy     raw2,x
        eor     inv,y
        sta     raw2,x
        inx
        cpx     #86
        bne     t1
        ldx     #0
t2:     ldy     raw6,x
        eor     inv,y
        sta     raw6,x
        inx
        bne     t2

        ; Each byte: six bits, then two from its group (swapped back).
        ldy     #0
        ldx     #0
cb:     lda     raw6,y
        lsr     raw2,x
        rol     a
        lsr     raw2,x
        rol     a
        sta     $0800,y
        inx
        cpx     #86
        bne     cb1
        ldx     #0
cb1:    iny
        bne     cb
        ldx     #$60
        jmp     $0801

rdnib:  lda     $C08C,x
        bpl     rdnib
        rts

        .res    $C700 - *, $00
