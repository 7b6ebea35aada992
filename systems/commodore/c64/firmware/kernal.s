; A KERNAL of our own: sets up the processor port, the CIAs and the VIC-II, clears the
; screen, then starts BASIC through its cold-start word at 0xA000. It offers CHROUT and
; GETIN at their usual addresses and a jiffy-clock interrupt from CIA 1 timer A.
.include "system.inc"

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$37                ; data before direction, so the ROMs stay in
        sta $01
        lda #$2F
        sta $00
        lda #0
        ldx #2
@zero:  sta $00,x
        inx
        bne @zero
@pages: sta $0200,x
        sta $0300,x
        inx
        bne @pages
        ; CIAs quiet, then CIA 1 timer A at 1/60 s for the clock
        lda #$7F
        sta $DC0D
        sta $DD0D
        lda #0
        sta $DC0E
        sta $DC0F
        sta $DD0E
        sta $DD0F
        sta $DC03
        lda $DC0D
        lda $DD0D
        lda #$7F                ; keyboard columns idle high, so the joystick reads
        sta $DC00
        lda #$FF
        sta $DC02
        lda #$3F
        sta $DD02
        lda #$97                ; VIC-II bank 0
        sta $DD00
        lda #$25
        sta $DC04
        lda #$40
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$11
        sta $DC0E
        ldx #vicEnd - vicInit - 1
@vic:   lda vicInit,x
        sta $D011,x
        dex
        bpl @vic
        lda #0
        sta $D418
        lda #4
        sta SCREENPAGE
        lda #14
        sta COLOUR
        lda #1
        sta BLINK
        ldx #5
@vec:   lda vectors,x
        sta IRQVEC,x
        dex
        bpl @vec
        ; an empty BASIC program at 0x0801
        lda #$01
        sta TXTTAB
        lda #$08
        sta TXTTAB + 1
        sta VARTAB + 1
        lda #$03
        sta VARTAB
        lda #0
        sta $0800
        sta $0801
        sta $0802
        jsr clear
        cli
        jmp ($A000)

; VIC-II registers 0x11 to 0x21: text mode, 25 rows, 40 columns, screen 0x0400, characters 0x1000.
vicInit:
        .byte $1B, $00, $00, $00, $00, $C8, $00, $14, $FF, $00, $00, $00, $00, $00, $00, $0E, $06
vicEnd:
vectors:
        .word irqDefault, brkDefault, nmiDefault

; Clears the screen and colour RAM and homes the cursor.
clear:
        lda SCREENPAGE
        sta LINEPTR + 1
        lda #$D8
        sta COLPTR + 1
        lda #0
        sta LINEPTR
        sta COLPTR
        ldx #4
        ldy #0
@fill:  lda #$20
        sta (LINEPTR),y
        lda COLOUR
        sta (COLPTR),y
        iny
        bne @fill
        inc LINEPTR + 1
        inc COLPTR + 1
        dex
        bne @fill
        lda #0
        sta ROW
        sta COLUMN
        ; fall through

; Points LINEPTR and COLPTR at the row in ROW.
rowPointers:
        lda #0
        sta LINEPTR
        sta COLPTR
        lda SCREENPAGE
        sta LINEPTR + 1
        lda #$D8
        sta COLPTR + 1
        ldx ROW
        beq @done
@add:   clc
        lda LINEPTR
        adc #40
        sta LINEPTR
        sta COLPTR
        bcc @next
        inc LINEPTR + 1
        inc COLPTR + 1
@next:  dex
        bne @add
@done:  rts

newline:
        lda #0
        sta COLUMN
        inc ROW
        lda ROW
        cmp #25
        bcc rowPointers
        lda #24
        sta ROW
        jsr scroll
        jmp rowPointers

; Moves rows 1-24 of the screen and colour RAM up one row and blanks the last.
scroll:
        lda SCREENPAGE
        sta PTR + 1
        lda #0
        sta PTR
        jsr scrollOne
        lda #$D8
        sta PTR + 1
        lda #0
        sta PTR
        ; fall through
scrollOne:
        ldx #0
@row:   ldy #40
@copy:  lda (PTR),y
        pha
        tya
        sec
        sbc #40
        tay
        pla
        sta (PTR),y
        tya
        clc
        adc #41
        tay
        cpy #80
        bne @copy
        clc
        lda PTR
        adc #40
        sta PTR
        bcc @same
        inc PTR + 1
@same:  inx
        cpx #24
        bne @row
        ldy #39
@blank: lda PTR + 1
        cmp #$D8
        bcs @colour
        lda #$20
        bne @put
@colour: lda COLOUR
@put:   sta (PTR),y
        dey
        bpl @blank
        rts

chrout:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0103,x
        cmp #$0D
        beq @cr
        cmp #$93
        beq @home
        cmp #$60
        bcc @upper
        and #$1F                ; lower-case letters show as capitals
        bne @put
@upper: cmp #$40
        bcc @put
        and #$3F
@put:   ldy COLUMN
        sta (LINEPTR),y
        lda COLOUR
        sta (COLPTR),y
        inc COLUMN
        lda COLUMN
        cmp #40
        bcc @done
@cr:    jsr newline
        jmp @done
@home:  jsr clear
@done:  pla
        tay
        pla
        tax
        pla
        clc
        rts

; Takes the oldest character from the keyboard buffer, or 0 when it is empty.
getin:
        lda KEYCOUNT
        beq @none
        txa
        pha
        sei
        lda KEYBUF
        pha
        ldx #0
@shift: lda KEYBUF + 1,x
        sta KEYBUF,x
        inx
        cpx #9
        bne @shift
        dec KEYCOUNT
        cli
        pla
        tay
        pla
        tax
        tya                     ; sets Z for the caller
        clc
        rts
@none:  clc
        rts

irqDefault:
        inc JIFFY + 2
        bne @ack
        inc JIFFY + 1
        bne @ack
        inc JIFFY
@ack:   lda $DC0D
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
        jmp ($A002)

nmiDefault:
        pha
        lda $DD0D
        pla
        rti

nmi:
        jmp (NMIVEC)

.segment "IRQ"
irq:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x
        and #$10
        bne @brk
        jmp (IRQVEC)
@brk:   jmp (BRKVEC)

.segment "TABLE"
        jmp chrout              ; 0xFFD2
        .res GETIN - CHROUT - 3
        jmp getin               ; 0xFFE4

.segment "VECTORS"
        .word nmi, reset, irq
