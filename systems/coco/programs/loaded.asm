; A machine-code program for test tapes: loaded at $3000 and started there, it counts
; its starts at $0150 and leaves the mark "M" at $0151.
        org $3000
start   inc $0150
        lda #'M'
        sta $0151
        rts
