; A KERNAL of our own for the PET: sets up the two 6520s, the 6522 and, when the editor
; ROM lists its registers, the 6545; clears the screen (40 or 80 columns, as the editor
; ROM says) and starts BASIC through its word at $C000. It offers CHROUT, LOAD and GETIN
; at their usual addresses, a jiffy clock from the vertical sync on PIA 1 CB1, and LOAD
; reads a tape in our own pulse code: a leader of short pulses, one long pulse, then the
; start and end address and the bytes, each byte's bits low first as short (0) or long
; (1) pulses, timed by the 6522's timer 2 between falling edges on PIA 1 CA1.
.include "system.inc"

MOTORON  = $37          ; PIA 1 CRB: CB2 low (motor on), port B, CB1 rising edge interrupt
MOTOROFF = $3F          ; CB2 high

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        ldx #0
@zero:  sta $00,x
        sta $0200,x
        sta $0300,x
        inx
        bne @zero
        ; PIA 1: port A bits 0-3 select the key row; CA1 falling edges flag tape pulses
        sta PIA1 + CRA
        lda #$0F
        sta PIA1 + PA
        lda #$04
        sta PIA1 + CRA
        lda #0
        sta PIA1 + CRB
        sta PIA1 + PB
        lda #MOTOROFF
        sta PIA1 + CRB
        ; PIA 2: inputs only
        lda #$04
        sta PIA2 + CRA
        sta PIA2 + CRB
        ; 6522: quiet, CA2 low (first character set), CB2 low (no sound)
        lda #$7F
        sta VIA + IER
        lda #0
        sta VIA + ACR
        sta VIA + DDRA
        lda #$CC
        sta VIA + PCR
        ; the 6545 from the editor ROM's table
        lda EDCRTC
        beq @noCRTC
        ldx #0
@crtc:  stx CRTC
        lda EDCRTC + 1,x
        sta CRTC + 1
        inx
        cpx #14
        bne @crtc
@noCRTC:
        lda EDWIDTH
        sta WIDTH
        lda #1
        sta BLINK
        lda #<irqDefault
        sta IRQVEC
        lda #>irqDefault
        sta IRQVEC + 1
        ; an empty BASIC program at $0401
        lda #$01
        sta TXTTAB
        lda #$03
        sta VARTAB
        lda #$04
        sta TXTTAB + 1
        sta VARTAB + 1
        lda #0
        sta $0400
        sta $0401
        sta $0402
        jsr clear
        cli
        jmp ($C000)

; Clears the screen and homes the cursor.
clear:
        lda #<SCREEN
        sta LINEPTR
        lda #>SCREEN
        sta LINEPTR + 1
        ldx #8                  ; 2 KiB covers the 80-column screen
        ldy #0
        lda #$20
@fill:  sta (LINEPTR),y
        iny
        bne @fill
        inc LINEPTR + 1
        dex
        bne @fill
        lda #0
        sta ROW
        sta COLUMN
        ; fall through

; Points LINEPTR at the row in ROW.
rowPointer:
        lda #<SCREEN
        sta LINEPTR
        lda #>SCREEN
        sta LINEPTR + 1
        ldx ROW
        beq @done
@add:   clc
        lda LINEPTR
        adc WIDTH
        sta LINEPTR
        bcc @next
        inc LINEPTR + 1
@next:  dex
        bne @add
@done:  rts

newline:
        lda #0
        sta COLUMN
        inc ROW
        lda ROW
        cmp #ROWS
        bcc rowPointer
        lda #ROWS - 1
        sta ROW
        jsr scroll
        jmp rowPointer

; Moves rows 1 on up one row and blanks the last.
scroll:
        lda #<SCREEN
        sta PTR
        lda #>SCREEN
        sta PTR + 1
        ldx #ROWS - 1
@row:   ldy WIDTH
        dey
@copy:  tya
        pha
        clc
        adc WIDTH
        tay
        lda (PTR),y
        sta TAPEBYTE
        pla
        tay
        lda TAPEBYTE
        sta (PTR),y
        dey
        bpl @copy
        clc
        lda PTR
        adc WIDTH
        sta PTR
        bcc @same
        inc PTR + 1
@same:  dex
        bne @row
        ldy WIDTH
        dey
        lda #$20
@blank: sta (PTR),y
        dey
        bpl @blank
        rts

        .include "chrout.s"

        .include "getin.s"

; Loads the next block on the tape where its header says; X/Y give its end.
load:
        lda PIA1 + PA
        and #$10
        beq @playing
        ldx #0
@press: lda pressPlay,x
        beq @wait
        jsr chrout
        inx
        bne @press
@wait:  lda PIA1 + PA             ; the cassette switch goes low with PLAY down
        and #$10
        bne @wait
@playing:
        sei
        lda #MOTORON
        sta PIA1 + CRB
        lda PIA1 + PA             ; clears an old edge flag
        .include "tapeblock.s"
@end:   lda #MOTOROFF
        sta PIA1 + CRB
        cli
        ldx TAPEEND
        ldy TAPEEND + 1
        clc
        rts

        .include "tapebyte.s"

; Waits for the next pulse to start; carry set when the one before was long (more
; than 512 cycles by timer 2, restarted at every pulse).
pulse:
@edge:  bit PIA1 + CRA
        bpl @edge
        lda PIA1 + PA             ; clears the flag
        lda #$FD
        cmp VIA + T2H
        lda #$FF
        sta VIA + T2L
        sta VIA + T2H
        rts

pressPlay:
        .byte "PRESS PLAY ON TAPE", $0D, 0

irqDefault:
        lda PIA1 + CRB            ; a vertical sync: one jiffy
        bpl @ack
        inc JIFFY + 2
        bne @ack
        inc JIFFY + 1
        bne @ack
        inc JIFFY
@ack:   lda PIA1 + PB             ; clears the sync flag
        pla
        tay
        pla
        tax
        pla
        rti

nmi:    rti

irq:
        pha
        txa
        pha
        tya
        pha
        jmp (IRQVEC)

.segment "TABLE"
        jmp chrout              ; $FFD2
        jmp load                ; $FFD5
        .res GETIN - LOAD - 3
        jmp getin               ; $FFE4

.segment "VECTORS"
        .word nmi, reset, irq
