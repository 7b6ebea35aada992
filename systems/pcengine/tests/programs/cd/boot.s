; The boot program of the test disc (sectors 0-1, run at $4000 from CD RAM):
; 1. READ(6) of sectors 2-9 (16 KiB of ADPCM data) straight into ADPCM RAM by DMA;
;    RESULTS+0 = the status byte;
; 2. plays them at 16 kHz (rate 14) once, with no repeat: a 500 Hz triangle for about
;    two seconds; RESULTS+1 counts waits of about half a frame until the end flag;
; 3. then AUDIO START at track 2 (a tone) and AUDIO STOP at track 3 in play-once mode;
;    RESULTS+2 = the two status bytes or-ed together.
.include "pce.inc"

CD_BUS    = $1800
ADPCM_LO  = $1808
ADPCM_HI  = $1809
ADPCM_DMA = $180B
ADPCM_STATUS = $180C
ADPCM_CTRL = $180D
ADPCM_RATE = $180E
cd_command = $E000
cd_finish  = $E006
cmdptr = $00

.segment "CODE"
    ; ADPCM write address 0, then the drive's data by DMA.
    stz ADPCM_CTRL
    stz ADPCM_LO
    stz ADPCM_HI
    lda #$03                 ; write address = latch
    sta ADPCM_CTRL
    stz ADPCM_CTRL
    lda #<readADPCM
    sta cmdptr
    lda #>readADPCM
    sta cmdptr+1
    jsr cd_command
    lda #$03
    sta ADPCM_DMA
    jsr cd_finish
    sta RESULTS
    stz ADPCM_DMA

    ; Play 16 KiB from address 0 at 16 kHz, once.
    stz ADPCM_LO
    stz ADPCM_HI
    lda #$0C                 ; read address = latch
    sta ADPCM_CTRL
    stz ADPCM_CTRL
    lda #$00
    sta ADPCM_LO
    lda #$40
    sta ADPCM_HI
    lda #$10                 ; length = latch ($4000)
    sta ADPCM_CTRL
    lda #14
    sta ADPCM_RATE
    lda #$60                 ; play, no repeat
    sta ADPCM_CTRL
@playing:
    lda #$FF                 ; about half a frame of waiting
    ldx #$20
:   dec a
    bne :-
    dex
    bne :-
    inc RESULTS+1
    lda ADPCM_STATUS
    and #$01
    beq @playing

    ; CD-DA: track 2 to track 3, once.
    lda #<audioStart
    sta cmdptr
    lda #>audioStart
    sta cmdptr+1
    jsr cd_command
    jsr cd_finish
    sta RESULTS+2
    lda #<audioStop
    sta cmdptr
    lda #>audioStop
    sta cmdptr+1
    jsr cd_command
    jsr cd_finish
    ora RESULTS+2
    sta RESULTS+2
    lda #$5A
    sta RESULTS+3
@idle:
    bra @idle

readADPCM:
    .byte $08, $00, $00, $02, $08, $00                      ; READ(6) LBA 2, 8 sectors
audioStart:
    .byte $D8, $01, $02, $00, $00, $00, $00, $00, $00, $80  ; track 2, play
audioStop:
    .byte $D9, $03, $03, $00, $00, $00, $00, $00, $00, $80  ; until track 3, once
