; DSP: the demo's tune through I2S. Each I2S interrupt (line 1) sends the next sample of
; a 32-step sine read with a 16.16 phase; every 4,096 samples the next of eight notes.
        .dsp
        .org $F1B000
        movei #start, r0
        jump t, (r0)
        nop
        .org $F1B010            ; I2S vector
        movei #$F1A100, r30
        load (r30), r29
        add r19, r20            ; phase += this note's step
        move r20, r21
        shrq #14, r21           ; table entry x 4, plus two low bits
        and r25, r21            ; & $7C
        add r24, r21
        load (r21), r21         ; this sample
        movei #$F1A148, r22     ; L_I2S
        store r21, (r22)
        addqt #4, r22           ; R_I2S
        store r21, (r22)
        subq #1, r26
        jr ne, back
        nop
        movei #4096, r26        ; the next note
        addqt #4, r27
        cmp r27, r17
        jr ne, same
        nop
        move r18, r27
same:   load (r27), r19
back:   bclr #3, r29            ; unmask on the way out
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
start:  movei #$F1C000, r31
        movei #table, r24
        movei #$7C, r25
        movei #notes, r18
        movei #notesEnd, r17
        move r18, r27
        load (r27), r19
        moveq #0, r20
        movei #4096, r26
        movei #$F1A100, r1
        movei #$20, r2          ; enable line 1
        store r2, (r1)
        nop
idle:   jr t, idle
        nop
        .org $F1B100            ; long loads need long-aligned tables
table:
        .long $0000, $0925, $11F0, $1A0B, $2125, $26FA, $2B4F, $2DF9
        .long $2EE0, $2DF9, $2B4F, $26FA, $2125, $1A0B, $11F0, $0925
        .long $0000, $F6DB, $EE10, $E5F5, $DEDB, $D906, $D4B1, $D207
        .long $D120, $D207, $D4B1, $D906, $DEDB, $E5F5, $EE10, $F6DB
; Steps for C5 D5 E5 G5 E5 D5 C5 G4 at 20,774 Hz: 32 x f / rate x 65536.
notes:
        .long 52828, 59297, 66557, 79154, 66557, 59297, 52828, 39577
notesEnd:
