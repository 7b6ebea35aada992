; The processor taking the LY = LYC interrupt of line 1 after the display is switched
; on, timed by LY. For each experiment k and d = 0..127 it switches the display on with
; STAT's LY = LYC source, LYC 1 and IE's STAT bit enabled, then
;   k 0: EI and NOPs: the interrupt is dispatched to 0x48;
;   k 1: EI and HALT: the same out of HALT;
;   k 2: HALT with interrupts disabled: the processor wakes and goes on;
;   k 3: IF's STAT bit set, then HALT with interrupts disabled and INC B: the HALT bug
;        runs INC B twice;
;   k 4: the same with NOP for HALT and INC B written twice, for its timing;
;   k 5: as k 2, woken by line 1's object-scan source (STAT 0x20) instead;
; each then jumps (JP (HL), at 0x48 for the dispatch) into a sled of d NOPs and reads LY.
; The reading, with B in bits 4-7, lands at 0xC000 + 128 k + d. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x48
        jp (hl)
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
        ldh (0x98), a           ; k
        ld a, #0x40
        ldh (0x41), a           ; the LY = LYC source
        ld a, #1
        ldh (0x45), a           ; LYC 1
        ld a, #0x02
        ldh (0xFF), a           ; IE: STAT
experiment:
        xor a
        ldh (0x99), a           ; d
one:
        ld sp, #0xDFFF
        ldh a, (0x99)
        ld e, a
        ld hl, #ly_read         ; hl = the read, less d NOPs
        ld a, l
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        ld b, #0
        ldh a, (0x98)
        or a
        jp z, k0
        dec a
        jp z, k1
        dec a
        jp z, k2
        dec a
        jp z, k3
        dec a
        jp z, k4
        jp k5
k0:     xor a
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        ei
        .rept 250
        nop
        .endm
        jp nothing
k1:     xor a
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        ei
        halt
        nop
        jp nothing
k2:     xor a
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        halt
        jp (hl)
k3:     ld a, #0x02
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        halt
        inc b
        jp (hl)
k4:     ld a, #0x02
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        nop
        inc b
        inc b
        jp (hl)
k5:     ld a, #0x20
        ldh (0x41), a           ; the object-scan source (the last experiment)
        xor a
        ldh (0x0F), a
        ld a, #0x91
        ldh (0x40), a
        halt
        jp (hl)
nothing:
        ld a, #0xFF
        jp store

        .rept 128
        nop
        .endm
ly_read:
        ldh a, (0x44)
store:
        di
        ld c, a
        xor a
        ldh (0x40), a           ; display off
        ld a, b
        swap a
        or c
        ld c, a
        ldh a, (0x98)           ; hl = 0xC000 + 128 k + d
        ld l, a
        ld h, #0
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        ld d, #0xC0
        add hl, de
        ld (hl), c
        ldh a, (0x99)
        inc a
        ldh (0x99), a
        bit 7, a
        jp z, one
        ldh a, (0x98)
        inc a
        ldh (0x98), a
        cp #6
        jp nz, experiment
        ld b, b
2$:     jr 2$
