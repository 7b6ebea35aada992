; The stand-in language ROM in slot 3: a header only. Programs that the stand-in MOS
; CHAINs are machine code run at their load address.
.segment "CODE"
.org $8000
    rts
    nop
    nop
    rts
    nop
    nop
    .byte $C2, copyright - $8000, 1
    .byte "BASIC"
copyright:
    .byte 0, "(C)", 0
title_end:
