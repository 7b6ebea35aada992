; DSP: plays a sine through I2S. Each I2S interrupt (line 1, vector $F1B010) sends the
; next of 32 table entries to both channels; between interrupts the DSP idles.
        .dsp
        .org $F1B000
        movei #start, r0
        jump t, (r0)
        nop
        .org $F1B010            ; I2S vector
        movei #$F1A100, r30
        load (r30), r29
        load (r20), r21         ; this sample
        movei #$F1A148, r22     ; L_I2S
        store r21, (r22)
        addqt #4, r22           ; R_I2S
        store r21, (r22)
        addqt #4, r20
        cmp r20, r23
        jr ne, back
        nop
        move r24, r20           ; back to the table's start
back:   bclr #3, r29            ; unmask on the way out
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
start:  movei #$F1C000, r31
        movei #table, r20
        move r20, r24
        movei #tableEnd, r23
        movei #$F1A100, r1
        movei #$20, r2          ; enable line 1
        store r2, (r1)
        nop
idle:   jr t, idle
        nop
table:
        .long $0000, $0925, $11F0, $1A0B, $2125, $26FA, $2B4F, $2DF9
        .long $2EE0, $2DF9, $2B4F, $26FA, $2125, $1A0B, $11F0, $0925
        .long $0000, $F6DB, $EE10, $E5F5, $DEDB, $D906, $D4B1, $D207
        .long $D120, $D207, $D4B1, $D906, $DEDB, $E5F5, $EE10, $F6DB
tableEnd:
