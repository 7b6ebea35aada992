; CHROUT of the stand-in KERNALs: prints the character in A at the cursor (RETURN and
; CLR/HOME too), keeping A, X and Y. Rows are COLUMNS characters wide; a machine whose
; width is a setting names its zero-page cell as WIDTH instead. With COLPTR defined the
; character also gets COLOUR in the colour RAM (or attributes) at COLPTR.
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
.ifdef COLPTR
        lda COLOUR
        sta (COLPTR),y
.endif
        inc COLUMN
        lda COLUMN
.ifdef WIDTH
        cmp WIDTH
.else
        cmp #COLUMNS
.endif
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
