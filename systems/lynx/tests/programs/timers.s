; Timers and interrupts: timer 1 reloading at 100 us, timer 3 linked behind it, timer 5 as a
; one-shot; WAI sleeps until each interrupt; a write to the sleep register returns.
        .setcpu "65C02"
        .include "lynx.inc"
count1 = $80
count3 = $81
count5 = $82
        .segment "STARTUP"
start:  sei
        cld
        ldx #$FF
        txs
        lda #$08                ; vectors from RAM
        sta MAPCTL
        lda #<irq
        sta $FFFE
        lda #>irq
        sta $FFFF
        stz count1
        stz count3
        stz count5
        lda #$FF
        sta INTRST
        lda #99                 ; timer 1: 100 counts of 1 us, reloading, interrupt
        sta TIM1BKUP
        sta TIM1CNT
        lda #$98
        sta TIM1CTLA
        lda #4                  ; timer 3: one count per timer 1 underflow, every 5th interrupts
        sta TIM3BKUP
        sta TIM3CNT
        lda #$9F
        sta TIM3CTLA
        lda #10                 ; timer 5: 11 counts of 64 ticks, once
        sta TIM5BKUP
        sta TIM5BKUP+2
        lda #$8A
        sta TIM5CTLA
        cli
wait:   wai
        lda count1
        cmp #50
        bcc wait
        sei
        lda count1
        sta RESULT
        lda count3
        sta RESULT+1
        lda count5
        sta RESULT+2
        sta SUZYDONE            ; sleeps until the next timer event, then goes on
        lda #$77
        sta RESULT+3
        lda TIM5BKUP+3          ; timer 5's done bit
        and #$08
        sta RESULT+4
        finish

irq:    pha
        lda INTSET
        sta INTRST
        bit #$02
        beq :+
        inc count1
:       bit #$08
        beq :+
        inc count3
:       bit #$20
        beq :+
        inc count5
:       pla
        rti
