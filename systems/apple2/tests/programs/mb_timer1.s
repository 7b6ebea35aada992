; Continuous timer 1 of $1000 cycles with its interrupt enabled; polls the flag, clears
; it by reading the counter and counts at $10.
        .org $0300
        lda #$40
        sta $C40B               ; auxiliary control: continuous
        lda #$C0
        sta $C40E               ; interrupt enable: timer 1
        lda #$00
        sta $C404               ; latch low
        lda #$10
        sta $C405               ; latch high: start
wait:   lda $C40D
        and #$40
        beq wait
        lda $C404
        inc $10
        jmp wait
