; The STAT interrupt line, read at chosen cycles after the display is switched on. Each
; experiment of the table below runs 128 times, for d = 0..127: with the display off it
; sets STAT, SCX and LYC, clears IF, switches the display on (LCDC 0x91, or with the
; window from WX 7 or the object at X 8 on lines 2-9 enabled), waits
; 7W - 1 M-cycles in a counted loop, clears IF again, waits d NOPs, writes V to the
; register 0xFF00 + R (R 0x80 is high RAM: no effect), and reads IF, STAT or LY; then the
; display goes off. The byte read lands at 0xC000 + 128 k + d for experiment k. Counted
; in M-cycles after the one in which the LCDC write lands, IF is cleared in M-cycle
; 7W + 4, V written in 7W + d + 14 and the register read in 7W + d + 17. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
1$:     ldh a, (0x44)           ; display off in vertical blank
        cp #144
        jr nz, 1$
        xor a
        ldh (0x40), a
        ldh (0xFF), a           ; no interrupts enabled
        ldh (0x98), a           ; k
        ldh (0x4A), a           ; WY 0
        ld a, #7
        ldh (0x4B), a           ; WX 7
        ld hl, #0xFE00          ; object 0 on lines 2-9 at X 8, the others off screen
        ld a, #18
        ld (hl+), a
        ld a, #8
        ld (hl+), a
        xor a
        ld (hl+), a
        ld (hl+), a
        ld b, #156
2$:     ld (hl+), a
        dec b
        jr nz, 2$
        ld hl, #table
experiment:
        ld a, (hl+)             ; STAT (0xFF ends the table)
        cp #0xFF
        jp z, finished
        ldh (0x92), a
        ld a, (hl+)
        ldh (0x93), a           ; SCX
        ld a, (hl+)
        ldh (0x94), a           ; LYC
        ld a, (hl+)
        ldh (0x95), a           ; W low
        ld a, (hl+)
        ldh (0x96), a           ; W high
        ld a, (hl+)
        ldh (0x90), a           ; R
        ld a, (hl+)
        ldh (0x91), a           ; V
        ld a, (hl+)
        ldh (0x97), a           ; what to read: 0 IF, 1 STAT, 2 LY
        ld a, (hl+)
        ldh (0x9A), a           ; LCDC
        push hl
        xor a
        ld e, a                 ; d
one:
        ldh a, (0x92)
        ldh (0x41), a
        ldh a, (0x93)
        ldh (0x43), a
        ldh a, (0x94)
        ldh (0x45), a
        ldh a, (0x97)           ; hl = the chosen read, less d NOPs
        ld hl, #if_read
        or a
        jr z, 2$
        ld hl, #stat_read
        dec a
        jr z, 2$
        ld hl, #ly_read
2$:     ld a, l
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        ldh a, (0x95)
        ld c, a
        ldh a, (0x96)
        ld b, a
        xor a
        ldh (0x0F), a
        ldh a, (0x9A)
        ldh (0x40), a           ; the display on: time 0
wait:   dec bc                  ; 7 M-cycles a turn, 6 the last
        ld a, b
        or c
        jr nz, wait
        ld c, #0x0F             ; 2
        xor a                   ; 1
        ldh (c), a              ; 2: IF cleared
        ldh a, (0x90)           ; 3
        ld c, a                 ; 1
        ldh a, (0x91)           ; 3
        jp (hl)                 ; 1

        .rept 128
        nop
        .endm
if_read:
        ldh (c), a              ; 2
        ldh a, (0x0F)           ; 3, read in the last
        jp stored

        .rept 128
        nop
        .endm
stat_read:
        ldh (c), a
        ldh a, (0x41)
        jp stored

        .rept 128
        nop
        .endm
ly_read:
        ldh (c), a
        ldh a, (0x44)
        jp stored

stored:
        ld b, a
        xor a
        ldh (0x40), a           ; display off
        ld a, b
        ld d, #0xC0             ; d0 = e, stored at de + 128 k (k in 0x98)
        push de
        ldh a, (0x98)
        ld l, a
        ld h, #0
        add hl, hl              ; k * 128
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, de
        ld (hl), b
        pop de
        inc e
        bit 7, e
        jp z, one
        ldh a, (0x98)
        inc a
        ldh (0x98), a
        pop hl
        jp experiment
finished:
        ld b, b
3$:     jr 3$

; STAT, SCX, LYC, W (low, high), R, V, read (0 IF, 1 STAT, 2 LY), LCDC
table:
        ; 0-7: the blank source alone, line 0, SCX 0..7 (IF read)
        .db 0x08, 0, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 1, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 2, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 3, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 4, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 5, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 6, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        .db 0x08, 7, 0xFF, 1, 0, 0x80, 0, 0, 0x91
        ; 8: the object-scan source alone, across line 1's start
        .db 0x20, 0, 0xFF, 9, 0, 0x80, 0, 0, 0x91
        ; 9: blank and object-scan sources: the blank source holds the line into line 1
        .db 0x28, 0, 0xFF, 9, 0, 0x80, 0, 0, 0x91
        ; 10: LYC = 1 alone, across line 1's start
        .db 0x40, 0, 1, 9, 0, 0x80, 0, 0, 0x91
        ; 11: LYC = 1 with the blank source: line 0's blank holds the line as LY turns 1
        .db 0x48, 0, 1, 9, 0, 0x80, 0, 0, 0x91
        ; 12: the object-scan source alone, across line 144's start (W 2338)
        .db 0x20, 0, 0xFF, 0x22, 0x09, 0x80, 0, 0, 0x91
        ; 13: the vertical blank source alone, there
        .db 0x10, 0, 0xFF, 0x22, 0x09, 0x80, 0, 0, 0x91
        ; 14: the object-scan source with the blank source: line 143's blank holds the line
        .db 0x28, 0, 0xFF, 0x22, 0x09, 0x80, 0, 0, 0x91
        ; 15: LYC = 153 across line 153's start (W 2483)
        .db 0x40, 0, 153, 0xB3, 0x09, 0x80, 0, 0, 0x91
        ; 16: LYC = 0 there
        .db 0x40, 0, 0, 0xB3, 0x09, 0x80, 0, 0, 0x91
        ; 17: LYC = 153 there, STAT read
        .db 0x00, 0, 153, 0xB3, 0x09, 0x80, 0, 1, 0x91
        ; 18: LYC = 0 there, STAT read
        .db 0x00, 0, 0, 0xB3, 0x09, 0x80, 0, 1, 0x91
        ; 19: LY there
        .db 0x00, 0, 0xFF, 0xB3, 0x09, 0x80, 0, 2, 0x91
        ; 20: the vertical blank source holds the line: LYC = 0 gives no request at line 153
        .db 0x50, 0, 0, 0xB3, 0x09, 0x80, 0, 0, 0x91
        ; 21: a STAT write of 0 (no source enabled) across line 1, LYC 0xFF (IF read)
        .db 0x00, 0, 0xFF, 9, 0, 0x41, 0x00, 0, 0x91
        ; 22: the same STAT write with LYC = 1
        .db 0x00, 0, 1, 9, 0, 0x41, 0x00, 0, 0x91
        ; 23: the same STAT write in vertical blank (line 144 on)
        .db 0x00, 0, 0xFF, 0x22, 0x09, 0x41, 0x00, 0, 0x91
        ; 24: STAT read across line 1 (modes against the IF reads above)
        .db 0x00, 0, 0xFF, 9, 0, 0x80, 0, 1, 0x91
        ; 25: STAT read across line 0's drawing, SCX 0 and 7
        .db 0x00, 0, 0xFF, 1, 0, 0x80, 0, 1, 0x91
        .db 0x00, 7, 0xFF, 1, 0, 0x80, 0, 1, 0x91
        ; 27-30: the blank source alone across line 2, which has an object at X 8: objects
        ; off (LCDC 0x91), on (0x93), off with the window from WX 7 (0xB1), both (0xB3)
        .db 0x08, 0, 0xFF, 25, 0, 0x80, 0, 0, 0x91
        .db 0x08, 0, 0xFF, 25, 0, 0x80, 0, 0, 0x93
        .db 0x08, 0, 0xFF, 25, 0, 0x80, 0, 0, 0xB1
        .db 0x08, 0, 0xFF, 25, 0, 0x80, 0, 0, 0xB3
        .db 0xFF
