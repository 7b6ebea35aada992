; vantile-demo.ccc: the project's own Color Computer / Dragon 32 cartridge, started at
; $C000 by the CART line. A text title for 90 fields, then an RG6 picture of artifact
; colour bands with an 8 x 8 sprite moved by joystick 0 (the left stick or the pad;
; the fire button puts it back in the middle), while a tune plays on the 6-bit DAC.

PIA0A   equ $FF00
PIA0CA  equ $FF01
PIA0B   equ $FF02
PIA0CB  equ $FF03
PIA1A   equ $FF20
PIA1CA  equ $FF21
PIA1B   equ $FF22
PIA1CB  equ $FF23
SCREEN  equ $0400
GRAPH   equ $0E00           ; 6 KB RG6 picture: SAM offset 7

CNT     equ $40             ; loops left in this half period
HALF    equ $41             ; loops per half period of the note
LEVEL   equ $42             ; DAC byte now
NOTE    equ $43             ; 2 bytes: tune pointer
LEFT    equ $45             ; fields left of this note
FIELDS  equ $46             ; 2 bytes: fields since start
SX      equ $48             ; sprite column 0-31
SY      equ $49             ; sprite line 0-184

        org $C000
start   orcc #$50
        lds #$0DF0
        clra
        tfr a,dp
        ; PIA 0: keyboard rows and comparator in, columns out, field sync on CB1
        clr PIA0CA
        clr PIA0A
        lda #$34
        sta PIA0CA
        clr PIA0CB
        lda #$FF
        sta PIA0B
        lda #$34
        sta PIA0CB
        ; PIA 1: DAC out, motor off; VDG mode out; sound on (CB2 high)
        clr PIA1CA
        lda #$FE
        sta PIA1A
        lda #$34
        sta PIA1CA
        clr PIA1CB
        lda #$F8
        sta PIA1B
        lda #$3C
        sta PIA1CB
        clr PIA1B           ; text mode
        ; SAM: text at $0400
        sta $FFC0
        sta $FFC2
        sta $FFC4
        sta $FFC6
        sta $FFC9
        sta $FFCA
        sta $FFCC
        sta $FFCE
        sta $FFD0
        sta $FFD2
        sta $FFDD
        ; the title
        ldx #SCREEN
        lda #$60
cls     sta ,x+
        cmpx #SCREEN+512
        blo cls
        ldx #title
        ldy #SCREEN+32*7+10
        jsr text
        ldx #title2
        ldy #SCREEN+32*9+7
        jsr text
        ; the picture, drawn while the title shows
        jsr picture
        lda #15
        sta <SX
        lda #92
        sta <SY
        ldd #0
        std <FIELDS
        ldx #tune
        stx <NOTE
        jsr nextnote
        lda #$40            ; DAC 16, toggled with DAC 48
        sta <LEVEL

; One field: play the note while waiting for the field sync, then the field's work.
frame   lda <LEVEL
wait    ldb PIA0CB
        bmi field
        dec <CNT
        bne wait
        eora #$80
        sta PIA1A
        ldb <HALF
        stb <CNT
        bra wait
field   sta <LEVEL
        ldb PIA0B           ; clears the flag
        ldd <FIELDS
        addd #1
        std <FIELDS
        cmpd #90
        bne nf1
        jsr graphics
        jsr sprite          ; first drawing
nf1     dec <LEFT
        bne nf2
        jsr nextnote
nf2     ldd <FIELDS
        cmpd #90
        bls frame
        jsr sprite          ; erase
        jsr stick
        jsr sprite          ; draw
        bra frame

; Prints the zero-terminated text at X to the screen at Y.
text    lda ,x+
        beq tx2
        cmpa #$40
        bhs tx1
        ora #$40
tx1     sta ,y+
        bra text
tx2     rts

; Bands of 48 lines: $AA and $55 (the two artifact colours), $FF, then $CC.
picture ldx #GRAPH
        ldy #bands
pi1     lda ,y+
        ldb #48
pi2     pshs b
        ldb #32
pi3     sta ,x+
        decb
        bne pi3
        puls b
        decb
        bne pi2
        cmpy #bands+4
        blo pi1
        rts
bands   fcb $AA,$55,$FF,$CC

; Switches the SAM and the VDG to RG6 at $0E00.
graphics sta $FFC1          ; V = 6
        sta $FFC3
        sta $FFC5
        sta $FFC7           ; F = 7
        sta $FFC9
        sta $FFCB
        lda #$F8            ; A/G, GM 111, CSS 1
        sta PIA1B
        rts

; XORs the 8 x 8 sprite into the picture at SX, SY.
sprite  lda <SY
        ldb #32
        mul
        addb <SX
        adca #0
        addd #GRAPH
        tfr d,x
        ldb #8
sp1     lda ,x
        eora #$FF
        sta ,x
        leax 32,x
        decb
        bne sp1
        rts

; Reads joystick 0 through the comparator and moves the sprite.
stick   lda #$34            ; sound off while the DAC serves the comparator
        sta PIA1CB
        lda #$34            ; select X (CA2 low)
        sta PIA0CA
        jsr lowhigh
        tsta
        beq st1
        bmi st0
        lda <SX
        cmpa #31
        bhs st1
        inc <SX
        bra st1
st0     lda <SX
        beq st1
        dec <SX
st1     lda #$3C            ; select Y (CA2 high)
        sta PIA0CA
        jsr lowhigh
        tsta
        beq st3
        bmi st2
        lda <SY
        cmpa #184
        bhs st3
        inc <SY
        inc <SY
        bra st3
st2     lda <SY
        cmpa #2
        blo st3
        dec <SY
        dec <SY
st3     lda #$34
        sta PIA0CA
        lda #$3C            ; sound on
        sta PIA1CB
        lda PIA0A           ; fire: back to the middle
        lsra
        bcs st4
        lda #15
        sta <SX
        lda #92
        sta <SY
st4     rts

; A = -1 when the selected axis is below a quarter, 1 above three quarters, else 0.
lowhigh lda #16*4
        sta PIA1A
        lda PIA0A
        bmi lh1
        lda #-1
        rts
lh1     lda #48*4
        sta PIA1A
        lda PIA0A
        bpl lh2
        lda #1
        rts
lh2     clra
        rts

; Starts the next note of the tune: loops per half period, then fields.
nextnote ldx <NOTE
        lda ,x+
        bne nn1
        ldx #tune
        lda ,x+
nn1     sta <HALF
        sta <CNT
        lda ,x+
        sta <LEFT
        stx <NOTE
        rts

tune    fcb 60,30, 50,30, 40,30, 50,30, 60,30, 45,30, 40,60, 0
title   fcc "VANTILE"
        fcb 0
title2  fcc "COLOR COMPUTER DEMO"
        fcb 0
