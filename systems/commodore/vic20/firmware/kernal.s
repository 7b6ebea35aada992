; A KERNAL of our own for the VIC-20: starts a cartridge that carries the "A0CBM" mark
; at $A004 through its word at $A000; otherwise finds the fitted RAM, sets up the two
; 6522s and the VIC, clears the 22-column screen and starts BASIC through its word at
; $C000. It offers CHROUT, LOAD and GETIN at their usual addresses, a jiffy clock from
; VIA 2 timer 1, and LOAD reads a tape in our own pulse code: a leader of short pulses,
; one long pulse, then the start and end address and the bytes, each byte's bits low
; first as short (0) or long (1) pulses.
.include "system.inc"

.ifdef NTSC
TICK    = 17045         ; clock / 60
HORIZONTAL = $05
VERTICAL = $19
.else
TICK    = 18473
HORIZONTAL = $0C
VERTICAL = $26
.endif

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        ldx #4
@mark:  lda $A004,x
        cmp cartridgeMark,x
        bne @plain
        dex
        bpl @mark
        jmp ($A000)
@plain: lda #0
        ldx #2
@zero:  sta $00,x
        inx
        bne @zero
@pages: sta $0200,x
        sta $0300,x
        inx
        bne @pages
        ; adapters quiet; VIA 1 CA2 high keeps the tape motor off
        lda #$7F
        sta VIA1 + IER
        sta VIA2 + IER
        lda #$0E
        sta VIA1 + PCR
        lda #0
        sta VIA2 + PCR
        sta VIA1 + DDRA
        sta VIA2 + DDRA
        sta VIA1 + ACR
        lda #$FF
        sta VIA2 + DDRB
        sta VIA2 + PORTB
        lda #$82                ; RESTORE as a non-maskable interrupt
        sta VIA1 + IER
        lda #$40                ; timer 1 free-running for the clock
        sta VIA2 + ACR
        lda #<TICK
        sta VIA2 + T1L
        lda #>TICK
        sta VIA2 + T1H
        lda #$C0
        sta VIA2 + IER
        ; memory: 8 KiB at $2000 moves the screen to $1000 and BASIC to $1201
        jsr probe2000
        bne @unexpanded
        lda #$10
        ldx #$12
        ldy #$C0
        bne @layout
@unexpanded:
        ldx #$10
        jsr probe0400
        bne @small
        ldx #$04
@small: lda #$1E
        ldy #$F0
@layout:
        sta SCREENPAGE
        sty $9005
        stx TXTTAB + 1
        stx VARTAB + 1
        lda SCREENPAGE
        and #2
        ora #$94
        sta COLOURPAGE
        ldx #15
@vic:   lda vicInit,x
        cpx #5
        beq @skip
        cpx #2
        bne @put
        lda SCREENPAGE          ; matrix address bit 9 for a screen at $1E00
        and #2
        lsr a
        lsr a
        ror a
        ora #22
@put:   sta $9000,x
@skip:  dex
        bpl @vic
        lda #6
        sta COLOUR
        lda #1
        sta BLINK
        ldx #5
@vec:   lda vectors,x
        sta IRQVEC,x
        dex
        bpl @vec
        ; an empty BASIC program
        lda #$01
        sta TXTTAB
        lda #$03
        sta VARTAB
        ldy #0
        tya
        sta (TXTTAB),y
        iny
        sta (TXTTAB),y
        lda TXTTAB + 1
        sta PTR + 1
        lda #0
        sta PTR
        tay
        sta (PTR),y
        jsr clear
        cli
        jmp ($C000)

; Z set when the RAM at $2000 (or $0400) keeps what is written.
probe2000:
        lda #$55
        sta $2000
        cmp $2000
        bne @no
        lda #$AA
        sta $2000
        cmp $2000
@no:    rts
probe0400:
        lda #$55
        sta $0400
        cmp $0400
        bne @no
        lda #$AA
        sta $0400
        cmp $0400
@no:    rts

cartridgeMark:
        .byte $41, $30, $C3, $C2, $CD
; VIC registers 0-15: 22 columns, 23 rows of 8-line characters from $8000, volume 0,
; white background and cyan border.
vicInit:
        .byte HORIZONTAL, VERTICAL, $16, $2E, $00, $F0, $00, $00
        .byte $FF, $FF, $00, $00, $00, $00, $00, $1B
vectors:
        .word irqDefault, brkDefault, nmiDefault

.define SCREENHI SCREENPAGE
.define COLOURHI COLOURPAGE
CLEARPAGES = 2
COLOURFLOOR = $94           ; colour RAM is at $9400 or $9600, above every screen
        .include "screen.s"

        .include "chrout.s"

        .include "getin.s"

; Loads the next block on the tape where its header says; X/Y give its end.
load:
        lda VIA1 + PORTA
        and #$40
        beq @playing
        ldx #0
@press: lda pressPlay,x
        beq @wait
        jsr chrout
        inx
        bne @press
@wait:  lda VIA1 + PORTA          ; the tape sense goes low with PLAY down
        and #$40
        bne @wait
@playing:
        sei
        lda #$0C                ; CA2 low: motor on
        sta VIA1 + PCR
        lda #$02
        sta VIA2 + IFR
        .include "tapeblock.s"
@end:   lda #$0E                ; motor off
        sta VIA1 + PCR
        cli
        ldx TAPEEND
        ldy TAPEEND + 1
        clc
        rts

        .include "tapebyte.s"

; Waits for the next pulse to start; carry set when the one before was long (more
; than 512 cycles by timer 2, restarted at every pulse).
pulse:  lda #$02
@edge:  bit VIA2 + IFR
        beq @edge
        sta VIA2 + IFR
        lda #$FD
        cmp VIA2 + T2H
        lda #$FF
        sta VIA2 + T2L
        sta VIA2 + T2H
        rts

pressPlay:
        .byte "PRESS PLAY ON TAPE", $0D, 0

irqDefault:
        inc JIFFY + 2
        bne @ack
        inc JIFFY + 1
        bne @ack
        inc JIFFY
@ack:   lda VIA2 + T1L
        pla
        tay
        pla
        tax
        pla
        rti

brkDefault:
        ldx #$FF
        txs
        cli
        jmp ($C002)

nmiDefault:
        pha
        lda VIA1 + PORTA          ; acknowledges RESTORE
        pla
        rti

nmi:
        jmp (NMIVEC)

        .include "irqentry.s"

.segment "TABLE"
        jmp chrout              ; $FFD2
        jmp load                ; $FFD5
        .res GETIN - LOAD - 3
        jmp getin               ; $FFE4

.segment "VECTORS"
        .word nmi, reset, irq
