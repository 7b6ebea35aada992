; The sound program of the synthetic sets (0xC000-0xFFFF of "mcu"; on System 22 the
; internal ROM jumps to it in bank 0x20). It copies the cabinet's input word to shared
; RAM $4040 and keys C352 voice 0 on a command: a looping 32-sample wave at the start
; of the sample ROM, at the pitch in the command block, full volume front and rear.
; Shared RAM (0x4000): $4000 command (non-zero: key the voice), $4002 answer ($600D
; once keyed), $4004 pitch, $4006 commands served; INT0 and INT2 count at $4010 and
; $4012, passes of the main loop at $4014.
.setcpu "65816"
.include "m7700.inc"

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
  lda #$FFFF
  sta $2000           ; voice 0 front volume
  sta $2002           ; rear volume
  lda $4004
  sta $2004           ; pitch
  lda #$0000
  sta $2008           ; bank
  sta $200A           ; start
  sta $200E           ; loop point
  lda #$001F
  sta $200C           ; end: a 32-sample loop
  lda #$4002
  sta $2006           ; key on, loop
  lda #$FFFF
  sta $2404           ; the key pass
  lda #$0000
  sta $4000
  lda $4006
  INC_A
  sta $4006
  lda #$600D
  sta $4002
  bra wait

on_int0:
  pha
  lda $4010
  INC_A
  sta $4010
  pla
  rti
on_int2:
  pha
  lda $4012
  INC_A
  sta $4012
  pla
  rti

.segment "VECTORS"
  .res $FFF0 - $FFCE, $00
  .word on_int2       ; 0xFFF0 INT2
  .word $0000         ; 0xFFF2 INT1
  .word on_int0       ; 0xFFF4 INT0
  .res $FFFE - $FFF6, $00
  .word reset
