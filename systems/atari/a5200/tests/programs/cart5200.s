; 5200 test cartridge (16 KB at $8000): a display list with a line of every ANTIC
; mode, horizontal and vertical scrolling, a display-list interrupt that changes the
; background, players and missiles steered by the analog stick, keypad codes taken
; by the keyboard interrupt, and a POKEY tone whose pitch follows the last key.
; Results for the tests: $80 POT0, $81 POT1, $82 last KBCODE, $83 frames, $84 DLIs,
; $85 TRIG0, $86 break interrupts (upper button), $87 P0PF.
.include "hw5200.inc"

PMB     = $10            ; player/missile memory at $1000 (single line)
pot0    = $80
pot1    = $81
key     = $82
frames  = $83
dlis    = $84
trig    = $85
breaks  = $86
p0pf    = $87

.segment "DATA"
dlist:
    .byte $70, $70, $70
    .byte $42, <screen, >screen, $02
    .byte $03, $04, $05, $06, $87      ; DLI on the last line of the mode 7 row
    .byte $48, <(screen+$100), >(screen+$100), $08
    .byte $09, $09, $0A, $0A
    .byte $5B, <(screen+$200), >(screen+$200), $1B, $1B, $1B   ; horizontally scrolled
    .byte $0C, $0C, $0C, $0C
    .byte $6D, <(screen+$400), >(screen+$400), $2D, $2D, $0D    ; vertically scrolled
    .byte $0E, $0E, $0E, $0E, $0E, $0E, $0E, $0E
    .byte $4F, <(screen+$800), >(screen+$800)
    .byte $0F, $0F, $0F, $0F, $0F, $0F, $0F
    .byte $41, <dlist, >dlist

.segment "DATA"
.res $9000 - $8000 - (* - dlist), 0
screen:
.repeat 4096, I
    .byte <((I * 37) ^ (I >> 3) ^ (I >> 9))
.endrepeat

.segment "CHARS"
.repeat 1024, I
    .byte <((I * 29) ^ (I >> 2) ^ $5A)
.endrepeat

.segment "CODE"
start:
    lda #<dli
    sta VDSLST
    lda #>dli
    sta VDSLST+1
    lda #<vbi
    sta VVBLK
    lda #>vbi
    sta VVBLK+1
    lda #<irq
    sta VIRQ
    lda #>irq
    sta VIRQ+1
    ; player 0: a 16-line block; missiles 0-1 below it
    ldx #15
pm:
    lda #$3C
    sta PMB*256 + 1024 + 120,x
    lda #$05
    sta PMB*256 + 768 + 140,x
    dex
    bpl pm
    lda #PMB
    sta PMBASE
    lda #3
    sta GRACTL
    lda #$B0
    sta CHBASE
    lda #<dlist
    sta DLISTL
    lda #>dlist
    sta DLISTH
    lda #5
    sta HSCROL
    lda #3
    sta VSCROL
    lda #$28
    sta COLPF0
    lda #$CA
    sta COLPF1
    lda #$94
    sta COLPF2
    lda #$46
    sta COLPF3
    lda #$88
    sta COLPM0
    lda #$1E
    sta COLPM1
    lda #1
    sta PRIOR
    lda #4               ; keypad of controller 0
    sta CONSOL
    lda #$3E             ; normal width, players and missiles single line, display list
    sta DMACTL
    lda #$C0
    sta NMIEN
    lda #2               ; keyboard scan without debounce
    sta SKCTL
    lda #$C0             ; keyboard and break interrupts
    sta IRQEN
    lda #0
    sta AUDCTL
    lda #$A8
    sta AUDC1
    lda #$40
    sta AUDF1
    sta POTGO
    cli
main:
    lda key
    asl a
    ora #$10
    sta AUDF1
    jmp main

dli:
    pha
    lda frames
    sta WSYNC
    sta COLBK
    inc dlis
    pla
    rti

vbi:
    pha
    lda POT0
    sta pot0
    sta HPOSP0
    lda POT1
    sta pot1
    sta HPOSM0
    lda TRIG0
    sta trig
    beq pressed
    lda #$88
    bne colour
pressed:
    lda #$C6
colour:
    sta COLPM0
    lda P0PF
    sta p0pf
    sta HITCLR
    sta POTGO
    lda #0
    sta COLBK
    inc frames
    pla
    rti

irq:
    pha
    lda IRQST
    and #$40
    bne not_key
    lda KBCODE
    and #$1F             ; bit 5 repeats the scan of the first 32 positions
    sta key
not_key:
    lda IRQST
    bmi not_break
    inc breaks
not_break:
    lda #0
    sta IRQEN
    lda #$C0
    sta IRQEN
    pla
    rti

.segment "START"
    .word start
