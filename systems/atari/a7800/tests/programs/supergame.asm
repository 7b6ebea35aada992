; A 128 KB SuperGame cartridge with 16 KB of RAM at $4000 and a POKEY at $0450, as its
; header declares. Bank 7 is fixed at $C000; banks 0-6 switch in at $8000 and hold their
; number at $8000. Results in RAM: $2000 = RAM bytes that did not read back (0),
; $2001-$2007 = the byte at $8000 after selecting banks 0-6, $2010-$2017 = eight POKEY
; RANDOM reads, $2020 = $55 when done.
        processor 6502
HDR_SIZE  = $20000
HDR_TYPE  = $0046
HDR_PORT0 = 1
HDR_PORT1 = 1
        include "header.inc"
        include "pokey.inc"

BANK    SET 0
        REPEAT 7
        org $0080 + BANK * $4000
        rorg $8000
        .byte BANK
BANK    SET BANK + 1
        REPEND

        org $0080 + 7 * $4000
        rorg $C000
start   sei
        cld
        ldx #$FF
        txs
        lda #$60                ; MARIA's DMA off
        sta $3C
        ldx #0                  ; a pattern through the first and last pages of the RAM
fill    txa
        eor #$5A
        sta $4000,x
        eor #$FF
        sta $7F00,x
        inx
        bne fill
        ldy #0
check   txa
        eor #$5A
        cmp $4000,x
        beq low
        iny
low     eor #$FF
        cmp $7F00,x
        beq high
        iny
high    inx
        bne check
        sty $2000
        ldx #0                  ; each switchable bank in turn
banks   stx $8000
        lda $8000
        sta $2001,x
        inx
        cpx #7
        bne banks
        lda #0                  ; the POKEY out of its reset state, then RANDOM
        sta $045F
        lda #3
        sta $045F
        RANDOMS $045A
hang    jmp hang
nothing rti

        org $0080 + 7 * $4000 + $3FFA
        rorg $FFFA
        .word nothing, start, nothing
