; Frame counter run from $5000 on the stand-in executive: the interrupt handler counts
; frames at $0300 and sets the border colour from the count; the main loop counts its
; passes at $0301 and enables interrupts once.

        ORG $5000
        MVII #handler, R0
        MVO R0, $0100
        SWAP R0
        MVO R0, $0101
        MVI $21, R0             ; colour-stack mode
        MVII #5, R0
        MVO R0, $28             ; colour stack 0: green
        EIS
loop    MVI $0301, R0
        INCR R0
        MVO R0, $0301
        B loop

handler MVI $0300, R0
        INCR R0
        MVO R0, $0300
        ANDI #15, R0
        MVO R0, $2C             ; border
        JR R5
