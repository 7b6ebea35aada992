; A boot disk program (loaded at $0700 by the OS's boot): it writes sector 3 with a
; pattern through SIOV, reads it back and compares, then shows a text line and counts
; frames. Results: $80 write status, $81 read status, $82 1 when the read matched,
; $83 frames, $84 status of the status command.
.include "hw800.inc"

wstat  = $80
rstat  = $81
match  = $82
frames = $83
sstat  = $84
BUF    = $2000
BACK   = $2100

.segment "CODE"
    .byte 0              ; flags
    .byte (boot_end - boot_start + 127) / 128
    .word boot_start     ; load address
    .word run            ; init address
boot_start = * - 6
run:
    lda #<vbi
    sta VVBLKI
    lda #>vbi
    sta VVBLKI+1
    ldx #127
:   txa
    eor #$5A
    sta BUF,x
    lda #0
    sta BACK,x
    dex
    bpl :-
    lda #'W'
    ldx #$80
    ldy #>BUF
    jsr command
    sta wstat
    lda #'R'
    ldx #$40
    ldy #>BACK
    jsr command
    sta rstat
    lda #'S'
    ldx #$40
    ldy #>BACK+1
    jsr command
    sta sstat
    lda #1
    sta match
    ldx #127
:   lda BUF,x
    cmp BACK,x
    beq :+
    lda #2
    sta match
:   dex
    bpl :--
    lda #<dlist
    sta DLISTL
    lda #>dlist
    sta DLISTH
    lda #$22
    sta DMACTL
    lda #$CA
    sta COLPF2
    lda #$40
    sta NMIEN
    cli
loop:
    jmp loop

; A: command, X: direction, Y: buffer page; sector 3 of D1. Returns the status.
command:
    sta DCOMND
    stx DSTATS
    sty DBUFHI
    lda #0
    sta DBUFLO
    sta DAUX2
    sta DBYTHI
    lda #$31
    sta DDEVIC
    lda #1
    sta DUNIT
    lda #3               ; 128 bytes on every density
    sta DAUX1
    lda #128
    sta DBYTLO
    lda DCOMND
    cmp #'S'
    bne :+
    lda #4
    sta DBYTLO
:   jsr SIOV
    lda DSTATS
    rts

vbi:
    inc frames
    lda frames
    sta COLBK
    rti

dlist:
    .byte $70, $70, $70, $46, <text, >text, $41, <dlist, >dlist
text:
    .byte "BOOTED FROM DISK", 0, 0, 0, 0
boot_end:
