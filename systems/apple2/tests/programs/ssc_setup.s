; Slot 2 serial card: command $0B (DTR on, receive interrupts off), control $1E (9600
; baud, 8 data bits, 1 stop bit).
        .org $0300
        lda #$0B
        sta $C0AA
        lda #$1E
        sta $C0AB
here:   jmp here
