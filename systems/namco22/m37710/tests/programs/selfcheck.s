; Runs the cases of cases.inc in the four width modes M0X0, M0X1, M1X0 and M1X1 and
; leaves $600D at $0110, or $BAD0 there and the failing case number at $0112
; (direct page $0100).
.setcpu "65816"
.include "m7700.inc"
.include "cases.inc"

CASE .set 0

.segment "CODE"
reset:
  setmode 0, 0
  ldx #$0FFF
  txs
  lda #$0100          ; the direct page above the special-function registers
  tcd
  sta $10
  sta $12
  ; high bytes set aside while M = 1 come back with M = 0
  lda #$1234
  SEPm $20
  setmode 1, 0
  lda #$56
  CLP $20
  setmode 0, 0
  cmp #$1256
  beq :+
  pea $0FF
  jmp failed
: ; a block move copies A bytes upwards and leaves A = $FFFF
  lda #3
  ldx #table
  ldy #$0150
  .byte $54, $00, $00
  cmp #$FFFF
  beq :+
  pea $0FE
  jmp failed
: lda $51
  cmp #$2211
  beq :+
  pea $0FD
  jmp failed
:
  run_cases
  CASE .set $100
  SEPm $10
  setmode 0, 1
  run_cases
  CASE .set $200
  CLP $10
  SEPm $20
  setmode 1, 0
  run_cases
  CASE .set $300
  SEPm $30
  setmode 1, 1
  run_cases
  CLP $30
  setmode 0, 0
  lda #$600D
  sta $10
done:
  WIT
  bra done

failed:
  CLP $30
  setmode 0, 0
  pla
  sta $12
  lda #$BAD0
  sta $10
  bra done

sub_inc:
  INC_A
  rts
sub_inc_long:
  INC_A
  rtl

; BRK and zero-divide routines count their entries.
on_brk:
  inc $30
  rti
on_zero_divide:
  inc $32
  rti

table:
  .word $1111, $2222, $3333

.segment "VECTORS"
  .res $FFFA - $FFCE, $00
  .word on_brk
  .word on_zero_divide
  .word reset
