; 400/800/XL/XE test cartridge (8 KB at $A000): a text display, player 0 over it, a
; POKEY tone, a vertical-blank counter and the keyboard interrupt. Results for the
; tests: $80 last KBCODE, $81 frames, $82 PORTA, $83 TRIG0, $84 CONSOL, $85 P0PF.
.include "hw800.inc"

PMB    = $30             ; player/missile memory at $3000 (double line)
key    = $80
frames = $81
sticks = $82
trig   = $83
consol = $84
p0pf   = $85

.segment "CODE"
start:
    lda #<vbi
    sta VVBLKI
    lda #>vbi
    sta VVBLKI+1
    lda #<irq
    sta VIMIRQ
    lda #>irq
    sta VIMIRQ+1
    ldx #0
    txa
:   sta PMB*256+512,x    ; player 0, double line
    inx
    bpl :-
    ldx #11
:   lda #$7E
    sta PMB*256+512+50,x
    dex
    bpl :-
    lda #PMB
    sta PMBASE
    lda #2
    sta GRACTL
    lda #>chars
    sta CHBASE
    lda #<dlist
    sta DLISTL
    lda #>dlist
    sta DLISTH
    lda #$94
    sta COLPF2
    lda #$0E
    sta COLPF1
    lda #$46
    sta COLPM0
    lda #100
    sta HPOSP0
    lda #$2A             ; normal width, players double line, display list
    sta DMACTL
    lda #$40
    sta NMIEN
    lda #3
    sta SKCTL
    lda #$40
    sta IRQEN
    lda #0
    sta AUDCTL
    lda #$A6
    sta AUDC1
    lda #$50
    sta AUDF1
    cli
main:
    lda key
    ora #$20
    sta AUDF1
    jmp main

vbi:
    pha
    inc frames
    lda PORTA
    sta sticks
    lda TRIG0
    sta trig
    lda CONSOL
    sta consol
    lda P0PF
    sta p0pf
    sta HITCLR
    lda frames
    sta HPOSP0
    pla
    rti

irq:
    pha
    lda KBCODE
    sta key
    lda #0
    sta IRQEN
    lda #$40
    sta IRQEN
    pla
    rti

dlist:
    .byte $70, $70, $70
    .byte $42, <text, >text
    .repeat 23
    .byte $02
    .endrepeat
    .byte $41, <dlist, >dlist

text:
.repeat 960, I
    .byte <((I * 7) ^ (I >> 4))
.endrepeat

.segment "CHARS"
chars:
.repeat 1024, I
    .byte <((I * 53) ^ (I >> 3) ^ $A5)
.endrepeat

.segment "TRAILER"
    .word start          ; $BFFA start address
    .byte 0              ; $BFFC cartridge present
    .byte 0              ; $BFFD flags
    .word start          ; $BFFE init address
