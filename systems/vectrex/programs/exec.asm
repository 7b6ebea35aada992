; exec.asm: the project's own stand-in for the Vectrex system ROM (8 KB at $E000).
; It reads the cartridge header as the console does - "g GCE" and the year ended by
; $80, the music pointer, title blocks (height, width, y, x, text ended by $80) up to
; a zero byte - and jumps to the code after it. Without a header it waits for ever.
; The interrupt vectors point into RAM, where a program puts a JMP: IRQ at $CBF8,
; FIRQ $CBF5, SWI/NMI $CBFB, SWI2/SWI3 $CBF2.

        org $E000
reset   lds #$CBEA
        lda #$D0
        tfr a,dp
        ldx #$0000
        lda ,x+
        cmpa #'g'
        bne nocart
        lda ,x+
        cmpa #' '
        bne nocart
        lda ,x+
        cmpa #'G'
        bne nocart
        lda ,x+
        cmpa #'C'
        bne nocart
        lda ,x+
        cmpa #'E'
        bne nocart
year    lda ,x+
        cmpa #$80
        bne year
        leax 2,x            ; music pointer
title   lda ,x
        beq code
        leax 4,x            ; height, width, y, x
text    lda ,x+
        cmpa #$80
        bne text
        bra title
code    leax 1,x
        jmp ,x
nocart  bra nocart

        org $FFF2
        fdb $CBF2           ; SWI3
        fdb $CBF2           ; SWI2
        fdb $CBF5           ; FIRQ
        fdb $CBF8           ; IRQ
        fdb $CBFB           ; SWI
        fdb $CBFB           ; NMI
        fdb reset
