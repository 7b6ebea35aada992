; The screen routines of the stand-in KERNALs with colour RAM (the C64, the VIC-20 and
; the Plus/4): clear, rowPointers, newline, scroll and scrollOne, for a screen of COLUMNS
; by ROWS characters. Before the include a machine defines
;   SCREENHI     the operand that loads the screen's page (SCREENPAGE or #>SCREEN),
;   COLOURHI     the same for its colour RAM,
;   CLEARPAGES   how many pages clear blanks,
;   COLOURFLOOR  see scrollOne.

; Clears the screen and colour RAM (the Plus/4's attributes) and homes the cursor.
clear:
        lda SCREENHI
        sta LINEPTR + 1
        lda COLOURHI
        sta COLPTR + 1
        lda #0
        sta LINEPTR
        sta COLPTR
        ldx #CLEARPAGES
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
        lda SCREENHI
        sta LINEPTR + 1
        lda COLOURHI
        sta COLPTR + 1
        ldx ROW
        beq @done
@add:   clc
        lda LINEPTR
        adc #COLUMNS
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
        cmp #ROWS
        bcc rowPointers
        lda #ROWS - 1
        sta ROW
        jsr scroll
        jmp rowPointers

; Moves rows 1 on of the screen and colour RAM up one row and blanks the last.
scroll:
        lda SCREENHI
        sta PTR + 1
        lda #0
        sta PTR
        jsr scrollOne
        lda COLOURHI
        sta PTR + 1
        lda #0
        sta PTR
        ; fall through

; Moves rows 1 on of the screen (or of its colour RAM) at PTR up one row and blanks the
; last: a space on the screen, COLOUR in the colour RAM. Which of the two PTR is on
; goes by its page: colour RAM from page COLOURFLOOR up where that is defined (it lies
; above every screen), otherwise (the Plus/4's attributes) anything under SCREEN.
scrollOne:
        ldx #0
@row:   ldy #COLUMNS
@copy:  lda (PTR),y
        pha
        tya
        sec
        sbc #COLUMNS
        tay
        pla
        sta (PTR),y
        tya
        clc
        adc #COLUMNS + 1
        tay
        cpy #2 * COLUMNS
        bne @copy
        clc
        lda PTR
        adc #COLUMNS
        sta PTR
        bcc @same
        inc PTR + 1
@same:  inx
        cpx #ROWS - 1
        bne @row
        ldy #COLUMNS - 1
@blank: lda PTR + 1
.ifdef COLOURFLOOR
        cmp #COLOURFLOOR
        bcs @colour
.else
        cmp #>SCREEN
        bcc @colour
.endif
        lda #$20
        bne @put
@colour: lda COLOUR
@put:   sta (PTR),y
        dey
        bpl @blank
        rts
