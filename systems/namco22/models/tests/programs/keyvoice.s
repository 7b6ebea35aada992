; Waits for a command in shared RAM and keys C352 voice 0 on it: a looping 32-byte wave
; at the pitch in the command block, full volume front and rear. Shared RAM (0x4000):
;   $4000 command (non-zero: key the voice), $4002 answer ($600D once keyed, then the
;   count of commands served at $4006), $4004 pitch.
; INT0 and INT2 count at $4010 and $4012.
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
  cli
wait:
  lda $4000
  beq wait
  KEY_VOICE_ON_COMMAND
  bra wait

COUNTING_INTERRUPTS_AND_VECTORS
