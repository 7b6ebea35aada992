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
