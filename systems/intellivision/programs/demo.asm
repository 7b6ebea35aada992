; The bundled Intellivision demo: a title line and coloured-square cards in colour-stack
; mode (the title in the graphics ROM's letters, cards 0-63 being characters 32-95), a ball
; (MOB 0, drawn in graphics RAM) that the first controller's disc moves, and a tune on
; channel A. Its code sits at $1000 over the executive ROM, so it plays on any
; executive and graphics ROM: the reset entry is at $1000, the interrupt entry at $1004.

xpos    EQU $0300
ypos    EQU $0301
note    EQU $0302
timer   EQU $0303

        ORG $1000
        J start
        NOP
isr     PSHR R0                 ; $1004: once per frame, in the vertical blank
        PSHR R1
        PSHR R2
        PSHR R3
        PSHR R4
        PSHR R5
        MVO R0, $20             ; display on for this frame
        MVII #1, R0
        MVO R0, $28             ; colour stack 0: blue
        MVII #9, R0
        MVO R0, $2C             ; border: light blue

        MVI $1FF, R0            ; left controller, active low
        COMR R0
        ANDI #$FF, R0
        MVII #$E0, R1
        ANDR R0, R1
        BNEQ nodisc             ; a key or button, not the disc
        MVI xpos, R1
        MVI ypos, R2
        MOVR R0, R3
        ANDI #1, R3
        BEQ n1
        INCR R2                 ; south
n1      MOVR R0, R3
        ANDI #4, R3
        BEQ n2
        DECR R2                 ; north
n2      MOVR R0, R3
        ANDI #2, R3
        BEQ n3
        INCR R1                 ; east
n3      MOVR R0, R3
        ANDI #8, R3
        BEQ n4
        DECR R1                 ; west
n4      CMPI #8, R1
        BGE c1
        MVII #8, R1
c1      CMPI #160, R1
        BLT c2
        MVII #159, R1
c2      CMPI #8, R2
        BGE c3
        MVII #8, R2
c3      CMPI #96, R2
        BLT c4
        MVII #95, R2
c4      MVO R1, xpos
        MVO R2, ypos

nodisc  MVI xpos, R0
        ADDI #$0300, R0         ; visible, interacts
        MVO R0, $00
        MVI ypos, R0
        ADDI #$0100, R0         ; double height
        MVO R0, $08
        MVII #$0807, R0         ; graphics RAM card 0, white
        MVO R0, $10

        MVI timer, R0           ; the tune: a new note every 20 frames
        DECR R0
        BNEQ keep
        MVI note, R1
        INCR R1
        ANDI #7, R1
        MVO R1, note
        MVII #tune, R4
        ADDR R1, R4
        MVI@ R4, R2
        MVO R2, $1F0            ; channel A period, low byte
        SWAP R2
        MVO R2, $1F4            ; and high byte
        MVII #20, R0
keep    MVO R0, timer

        PULR R5
        PULR R4
        PULR R3
        PULR R2
        PULR R1
        PULR R0
        PULR R7

start   MVII #$02F0, R6
        MVI $21, R0             ; colour-stack mode
        MVII #ball, R4
        MVII #$3800, R5
        MVII #8, R1
gram    MVI@ R4, R0
        MVO@ R0, R5
        DECR R1
        BNEQ gram

        MVII #$0200, R5         ; the background table: coloured squares
        MVII #240, R1
        MVII #1, R2
cards   MOVR R2, R0
        MOVR R2, R3
        SLL R3, 2
        SLL R3
        ADDR R3, R0             ; top right = top left
        SLL R3, 2
        SLL R3
        ADDR R3, R0             ; bottom left too
        ADDI #$3600, R0         ; squares card; bottom right shows the stack colour
        MVO@ R0, R5
        INCR R2
        CMPI #7, R2
        BNEQ next
        MVII #1, R2
next    DECR R1
        BNEQ cards

        MVII #title, R4         ; the top row: white letters on the stack colour
        MVII #$0200, R5
        MVII #20, R1
text    MVI@ R4, R0
        SUBI #32, R0
        SLL R0, 2
        SLL R0
        ADDI #7, R0
        MVO@ R0, R5
        DECR R1
        BNEQ text

        MVII #$3E, R0           ; tone A only; both ports read
        MVO R0, $1F8
        MVII #12, R0
        MVO R0, $1FB            ; channel A volume
        MVII #1, R0
        MVO R0, timer
        MVII #7, R0
        MVO R0, note
        MVII #80, R0
        MVO R0, xpos
        MVII #50, R0
        MVO R0, ypos
        EIS
loop    HLT
        B loop

title   DECLE ' ', ' ', ' ', 'V', 'A', 'N', 'T', 'I', 'L', 'E', ' ', ' ', 'D', 'E', 'M', 'O', ' ', ' ', ' ', ' '
ball    DECLE $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C
; Periods for 111,861 Hz / period: A4 C5 E5 G5 A5 G5 E5 C5.
tune    DECLE 254, 214, 170, 143, 127, 143, 170, 214
