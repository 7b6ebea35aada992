; The automatic joypad read into $4218-$421B during vertical blank, then the same pad
; read serially through $4016 after a latch pulse.
.include "common.inc"

.segment "CODE"
NmiHandler:
IrqHandler:
    rti

Main:
    sep #$20
    rep #$10
    lda #$01
    sta $4200
vblank:
    lda $4212
    bpl vblank
busy:
    lda $4212
    lsr
    bcc busy
done:
    lda $4212
    lsr
    bcs done
    rep #$20
    lda $4218
    cmp #$F080
    jne failAuto
    lda $421A
    cmp #$0F00
    jne failAuto
    sep #$20
    stz $4200
    lda #1
    sta $4016
    stz $4016
    rep #$20
    stz $20
    ldx #16
serial:
    sep #$20
    lda $4016
    lsr
    rep #$20
    rol $20
    dex
    bne serial
    lda $20
    cmp #$F080
    jne failSerial
    sep #$20
    lda $4016
    and #1
    jeq failSerial          ; after 16 reads only 1s come
    FINISH 1, passText
failAuto:
    FINISH 2, autoText
failSerial:
    FINISH 3, serialText

.segment "RODATA"
passText:   .byte "joypad: automatic read $F080/$0F00 and serial read agree", 0
autoText:   .byte "joypad: $4218/$421A wrong", 0
serialText: .byte "joypad: serial read through $4016 wrong", 0
