; The System 22 sound processor's internal ROM of the synthetic sets: it runs the
; program at 0xC000 of the external "mcu" ROM, which the board maps at 0x200000.
.setcpu "65816"
.include "m7700.inc"

.segment "CODE"
reset:
  jml $20C000

.segment "VECTORS"
  .res $FFFE - $FFCE, $00
  .word reset
