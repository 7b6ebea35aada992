; A program file for test disks, started by RUN"NAME": loaded at the program start
; (it runs wherever it lands), it counts its starts at $0152 and leaves "B" at $0153.
        org $1E00
start   inc $0152
        lda #'B'
        sta $0153
        rts
