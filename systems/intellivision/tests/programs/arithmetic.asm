; Processor program run from $5000 on the stand-in executive: results go to $0300 on,
; then the processor halts with interrupts off.
;   $0300  123 * 45 by shift and add               = 5535
;   $0301  Fibonacci 24 (16 bits)                  = 46368
;   $0302  $0303  32-bit sum $0001FFFF + $00018001 = $00038000 (low, high)
;   $0304  SDBD immediate                          = $BEEF
;   $0305  a value pushed and pulled through JSR   = $1234 + 1
;   $0306  sum of the words of table               = 150
;   $0307  status word after DECR of 0             = $8080 (S only)

        ORG $5000
        MVII #123, R0
        MVII #45, R1
        CLRR R2
mul2    TSTR R1
        BEQ done2
        MOVR R1, R3
        ANDI #1, R3
        BEQ even
        ADDR R0, R2
even    SLL R0
        SLR R1
        B mul2
done2   MVO R2, $0300

        MVII #0, R0             ; Fibonacci
        MVII #1, R1
        MVII #23, R3
fib     MOVR R1, R2
        ADDR R0, R1
        MOVR R2, R0
        DECR R3
        BNEQ fib
        MVO R1, $0301

        MVII #$FFFF, R0         ; 32-bit add: low words, then high words with the carry
        MVII #$8001, R1
        ADDR R1, R0
        MVII #1, R2
        ADCR R2
        ADDI #1, R2
        MVO R0, $0302
        MVO R2, $0303

        SDBD
        MVII #$BEEF, R0
        MVO R0, $0304

        MVII #$1234, R0
        PSHR R0
        JSR R5, incr
        PULR R1
        MVO R1, $0305

        MVII #table, R4
        MVII #5, R1
        CLRR R0
sum     ADD@ R4, R0
        DECR R1
        BNEQ sum
        MVO R0, $0306

        CLRR R0
        DECR R0                 ; $FFFF: S set, Z clear
        GSWD R1
        MVO R1, $0307
        DIS
        HLT

incr    PULR R2                 ; the pushed value, incremented and pushed back
        INCR R2
        PSHR R2
        JR R5

table   DECLE 10, 20, 30, 40, 50
