; The PET's character ROM: two sets of 128 shapes (the reversed half is made by the
; board from bit 7). The stand-in takes the first 128 shapes of the project's own
; character set for both.
.segment "CODE"
.repeat 2
.incbin "fullchargen.bin", 0, 1024
.endrepeat
