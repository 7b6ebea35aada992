; The IRQ entry of the stand-in KERNALs with a BRK vector (the C64, the VIC-20 and the
; Plus/4): saves A, X and Y, then goes through BRKVEC for a BRK and IRQVEC otherwise.
irq:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x
        and #$10
        bne @brk
        jmp (IRQVEC)
@brk:   jmp (BRKVEC)
