; A KERNAL of our own for the Plus/4: sets up the processor port and the TED, clears
; the 40-column screen at $0C00 (attributes at $0800), counts a jiffy clock from the
; TED's raster interrupt and starts BASIC through its word at $8000. It offers CHROUT,
; LOAD and GETIN at their usual addresses. LOAD waits for PLAY, then at its tape-found
; wait ($EA01) for the Commodore key, and reads a tape in our own pulse code: a leader
; of short pulses, one long pulse, then the start and end address and the bytes, each
; byte's bits low first as short (0) or long (1) pulses, timed by TED timer 2.
.include "system.inc"

.ifdef NTSC
RASTER  = 200
.else
RASTER  = 220
.endif

.segment "KERNAL"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$0F                ; pins 0-3 out; pin 3 high keeps the motor off
        sta PORTDDR
        lda #$08
        sta PORT
        lda #0
        ldx #2
@zero:  sta $00,x
        inx
        bne @zero
@pages: sta $0200,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        inx
        bne @pages
        ldx #tedEnd - tedInit - 1
@ted:   lda tedInit,x
        sta TED + 6,x
        dex
        bpl @ted
        lda #$FF
        sta KEYSELECT
        lda #$00
        sta COLOUR
        ldx #3
@vec:   lda vectors,x
        sta IRQVEC,x
        dex
        bpl @vec
        ; an empty BASIC program at $1001
        lda #$01
        sta TXTTAB
        lda #$03
        sta VARTAB
        lda #$10
        sta TXTTAB + 1
        sta VARTAB + 1
        lda #0
        sta $1000
        sta $1001
        sta $1002
        jsr clear
        lda #$FF
        sta TED + 9             ; nothing pending
        cli
        jmp ($8000)

; TED registers 6 on: screen on, 25 rows; 40 columns; latch; no pending; raster
; interrupt; its line; cursor out of sight; voices; ROM characters at $D000,
; attributes at $0800; white background and a light blue border.
tedInit:
        .byte $1B, $08, $FF, $FF, $02, <RASTER, $03, $FF, $00, $00, $00, $00
        .byte $04, $D0, $08, $71, $00, $00, $00, $6E
tedEnd:

vectors:
        .word irqDefault, brkDefault

.define SCREENHI #>SCREEN
.define COLOURHI #>ATTRIBUTES
CLEARPAGES = 4
        .include "screen.s"

        .include "chrout.s"

        .include "getin.s"

print:  stx PTR
        sty PTR + 1
        ldy #0
@next:  lda (PTR),y
        beq @done
        jsr chrout
        iny
        bne @next
@done:  rts

; Loads the next block on the tape where its header says; X/Y give its end.
load:
        lda TAPESENSE
        and #$04
        beq @playing
        ldx #<pressPlay
        ldy #>pressPlay
        jsr print
@wait:  lda TAPESENSE           ; the sense goes low with PLAY down
        and #$04
        bne @wait
@playing:
        ldx #<found
        ldy #>found
        jsr print
        jmp foundWait

readTape:
        sei
        lda PORT                ; pin 3 low: motor on
        and #$F7
        sta PORT
        .include "tapeblock.s"
@end:   lda PORT                ; motor off
        ora #$08
        sta PORT
        cli
        ldx TAPEEND
        ldy TAPEEND + 1
        clc
        rts

        .include "tapebyte.s"

; Waits for the next pulse to start (the read line falling); carry set when the pulse
; before was long (more than 512 single-clock ticks by timer 2, restarted at every start).
pulse:
@low:   lda PORT
        and #$10
        beq @low
@high:  lda PORT
        and #$10
        bne @high
        lda #$FD
        cmp TED + 3
        lda #$FF
        sta TED + 2
        sta TED + 3
        rts

pressPlay:
        .byte "PRESS PLAY ON TAPE", $0D, 0
found:
        .byte "FOUND", $0D, 0

irqDefault:
        lda TED + 9             ; acknowledges what is pending
        sta TED + 9
        inc JIFFY + 2
        bne @done
        inc JIFFY + 1
        bne @done
        inc JIFFY
@done:  pla
        tay
        pla
        tax
        pla
        rti

brkDefault:
        ldx #$FF
        txs
        cli
        jmp ($8002)

nmi:    rti

        .include "irqentry.s"

; The tape-found wait: the Commodore key (column 7, row 5) goes on with the load.
.segment "FOUND"
        nop
foundWait:
        .assert foundWait = $EA01, error, "the core looks for the tape-found wait at $EA01"
        lda #$7F
        sta KEYSELECT
        lda #$FF
        sta TED + 8
        lda TED + 8
        and #$20
        beq @go
        jmp foundWait
@go:    lda #$FF
        sta KEYSELECT
        jmp readTape

.segment "TABLE"
        jmp chrout              ; $FFD2
        jmp load                ; $FFD5
        .res GETIN - LOAD - 3
        jmp getin               ; $FFE4

.segment "VECTORS"
        .word nmi, reset, irq
