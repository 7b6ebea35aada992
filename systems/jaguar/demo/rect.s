; GPU: the demo's Gouraud-shaded rectangle. The 68000 starts this program at each vertical
; interrupt; it has the blitter fill a 128 x 40 rectangle of the background (16-bit CRY,
; A1 in phrase mode) with one colour whose intensity climbs from left to right, waits for
; the blit to end, counts it at $4110 and stops itself until the next field.
        .gpu
        .org $F03000
        movei #$F02200, r14     ; the blitter's registers
        movei #$100000, r1      ; A1_BASE: the background
        store r1, (r14)
        movei #$4220, r1        ; A1_FLAGS: 16-bit pixels, 320 wide, phrase steps
        store r1, (r14+1)
        movei #$00960040, r1    ; A1_PIXEL: x 64, y 150
        store r1, (r14+3)
        movei #$0001FF80, r1    ; A1_STEP: back 128, down one, after each row
        store r1, (r14+4)
        movei #$F02268, r15     ; B_PATD: the colour, intensity from the blitter
        movei #$1F001F00, r1
        store r1, (r15)
        store r1, (r15+1)
        movei #$F02270, r15     ; B_IINC: 1.5 a pixel, so 6.0 a phrase
        movei #$60000, r1
        store r1, (r15)
        movei #$F0227C, r15     ; B_I3 .. B_I0: the phrase's first four pixels
        movei #$248000, r1
        store r1, (r15)
        movei #$230000, r1
        store r1, (r15+1)
        movei #$218000, r1
        store r1, (r15+2)
        movei #$200000, r1
        store r1, (r15+3)
        movei #$00280080, r1    ; B_COUNT: 40 rows of 128 pixels
        store r1, (r14+15)
        movei #$00011200, r1    ; B_CMD: PATDSEL | GOURD | UPDA1
        store r1, (r14+14)
wait:   load (r14+14), r2       ; status: bit 0 set once idle
        btst #0, r2
        jr eq, wait
        nop
        movei #$4110, r3        ; one more blit
        load (r3), r4
        addqt #1, r4
        store r4, (r3)
        movei #$F02114, r26     ; stop
        moveq #0, r27
        store r27, (r26)
        nop
        nop
