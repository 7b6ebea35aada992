; The sound program of the synthetic sets (0xC000-0xFFFF of "mcu"; on System 22 the
; internal ROM jumps to it in bank 0x20). It copies the cabinet's input word to shared
; RAM $4040 and keys C352 voice 0 on a command: a looping 32-sample wave at the start
; of the sample ROM, at the pitch in the command block, full volume front and rear.
; Shared RAM (0x4000): $4000 command (non-zero: key the voice), $4002 answer ($600D
; once keyed), $4004 pitch, $4006 commands served; INT0 and INT2 count at $4010 and
; $4012, passes of the main loop at $4014.
.setcpu "65816"
.include "m7700.inc"
.include "voice.inc"

.segment "CODE"
reset:
  setmode 0, 0
  ldx #$027F          ; the stack at the top of internal RAM
  txs
  lda #$0000
  tcd
  sta $4006
  lda #$0303
  sta $7D             ; INT0 (and INT1) at priority 3
  lda #$0003
  sta $7F             ; INT2 at priority 3
  lda #$00FF
  sta $0C             ; port 4 all output (port 5 stays input)
  cli
wait:
  lda $4014
  INC_A
  sta $4014
  ; the input word: port 5 gives its low byte with port 4 bit 3 set, else the high byte
  SEPm $20
  setmode 1, 0
  lda #$08
  sta $0A
  lda $0B
  sta $4040
  lda #$00
  sta $0A
  lda $0B
  sta $4041
  CLP $20
  setmode 0, 0
  lda $4000
  beq wait
  KEY_VOICE_ON_COMMAND
  bra wait

COUNTING_INTERRUPTS_AND_VECTORS
