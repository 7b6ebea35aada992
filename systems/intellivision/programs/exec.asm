; Stand-in executive ROM of the project's own, for the tests and the demo's BIOS
; folder. It keeps the console's two entry points: the reset entry at $1000 and the
; interrupt entry at $1004. Reset sets the stack at $02F0, points the interrupt vector
; (low byte at $0100, high byte at $0101 of the 8-bit RAM) at a handler that does
; nothing, and jumps to the cartridge at $5000 with interrupts disabled. Each
; interrupt saves R0-R5, turns the display on for the frame and calls the handler in
; the vector with its return address in R5.

vector  EQU $0100

        ORG $1000
        J start
        NOP
isr     PSHR R0                 ; $1004
        PSHR R1
        PSHR R2
        PSHR R3
        PSHR R4
        PSHR R5
        MVO R0, $20             ; display on (any value)
        MVII #back, R5
        MVII #vector, R4
        SDBD
        MVI@ R4, R7             ; the cartridge's handler
back    PULR R5
        PULR R4
        PULR R3
        PULR R2
        PULR R1
        PULR R0
        PULR R7

start   MVII #$02F0, R6
        MVII #idle, R0
        MVO R0, vector
        SWAP R0
        MVO R0, vector+1
        J $5000

idle    JR R5

        ORG $1FFF
        DECLE 0
