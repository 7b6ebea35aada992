; A SmartPort card page of this project's own, for the tests: the block-device
; signature bytes, a ProDOS block entry and a SmartPort entry (three bytes after
; it), each stopping the processor on a trap sequence whose number the card fills
; in at offsets $D2 and $E2. The page runs at any $Cn00, so it uses no absolute
; addresses of its own.
        .setcpu "65C02"
        .org    $0000
        ldx     #$20            ; $01: $20
        ldy     #$00            ; $03: $00
        ldx     #$03            ; $05: $03
        ldx     #$00            ; $07: $00, a SmartPort device
        rts                     ; no boot code
        .res    $D0 - *, $00
hd:     .byte   $EB, $FB, $00   ; block entry trap; number at $D2
        rts
        .res    $DD - *, $00
prodos: bra     hd              ; $DD: the ProDOS entry
        .byte   $00
smart:  .byte   $EB, $FB, $00   ; $E0 = $DD + 3: SmartPort entry trap; number at $E2
        rts
        .res    $FB - *, $00
        .byte   $00             ; SmartPort ID
        .word   $0000           ; blocks: ask the status call
        .byte   $17             ; two volumes, status, read and write
        .byte   <prodos         ; $FF: entry offset
