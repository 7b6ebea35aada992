; VIA stress for the BBC Micro: with interrupts off, random writes to the user VIA's
; registers, the system VIA's timers, ACR and PCR, the addressable latch and the sound
; chip through port A, and reads of both VIAs stored in a ring at &2000-&2FFF, at random
; points of the line. bench/bbc-equality.sh assembles it with cl65 (-t none, start
; &1900); bench/bbc-trace/BBCFrameTrace.cpp loads it and seeds &70-&71.
seed = $70
ptr = $72
jmpv = $74

        sei
        lda #$00
        sta ptr
        lda #$20
        sta ptr+1
loop:   jsr rand
        and #$0F
        tax
dly:    dex
        bpl dly
        jsr rand
        and #$07
        asl a
        tax
        lda table,x
        sta jmpv
        lda table+1,x
        sta jmpv+1
        jmp (jmpv)

rand:   lsr seed+1
        ror seed
        bcc r1
        lda seed+1
        eor #$B4
        sta seed+1
r1:     lda seed
        eor seed+1
        rts

wuser:  jsr rand
        and #$0F
        tay
        jsr rand
        sta $FE60,y
        jmp loop

wsys:   jsr rand
        and #$07
        clc
        adc #$04
        tay
        jsr rand
        sta $FE40,y
        jmp loop

ruser:  jsr rand
        and #$0F
        tay
        lda $FE60,y
        jsr store
        jmp loop

rsys:   jsr rand
        and #$0F
        tay
        lda $FE40,y
        jsr store
        jmp loop

latch:  jsr rand
        and #$0F
        sta $FE40
        jmp loop

psg:    lda #$FF
        sta $FE43
        jsr rand
        sta $FE4F
        lda #$00
        sta $FE40
        lda #$08
        sta $FE40
        jmp loop

ier:    jsr rand
        sta $FE6E
        jsr rand
        and #$7F
        sta $FE4D
        jmp loop

store:  ldy #0
        sta (ptr),y
        inc ptr
        bne s1
        inc ptr+1
        lda ptr+1
        cmp #$30
        bne s1
        lda #$20
        sta ptr+1
s1:     rts

table:  .word wuser, wsys, ruser, rsys, latch, psg, ier, rsys
