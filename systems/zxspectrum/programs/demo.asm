; The bundled Spectrum demo (Vantile's own): colour bands in the attributes, a
; 16 x 16 ball drawn into screen memory that the Kempston joystick moves, a tune on
; the beeper on the 48K and on the AY-3-8910 on the 128K (found by reading an AY
; register back). It needs no ROM routine: interrupt mode 2 with its own table.
;
; One block of 4096 bytes for 0xF000-0xFFFF. Its last 512 bytes are all 0xF4: loaded
; with LOAD "" CODE they overwrite the loader's return address on the stack (it lies
; there with the real ROM as with the stand-in), which then returns to 0xF4F4 and so
; starts the demo. The snapshot starts it at 0xF4F4 as well.

BALLX:   equ 0xFD00     ; the ball's left edge, 0-232
BALLY:   equ 0xFD01     ; its top line, 0-176
NOTE:    equ 0xFD02     ; the note playing, 0-7
NOTEFR:  equ 0xFD03     ; frames left of it
IS128:   equ 0xFD04     ; 1 when the AY answered
TICKS:   equ 0xFD05     ; frames counted by the interrupt (16 bits)
BORDER:  equ 0xFD07     ; the port 0xFE value: border colour, beeper bit
NOTEFRAMES: equ 25

        org 0xF000
; The interrupt mode 2 table: every vector is 0xF1F1.
vectors:
        ds 257, 0xF1

        ds 0xF1F1 - $, 0
; The frame interrupt.
isr:    push hl
        ld hl, (TICKS)
        inc hl
        ld (TICKS), hl
        pop hl
        ei
        reti

main:   di
        ld sp, 0xFF00
        call detectay
        call drawscreen
        call drawball
        ld a, (IS128)
        or a
        call nz, aysetup
        ld a, 0xF0
        ld i, a
        im 2
        ei
mainloop:
        halt
        call drawball           ; off (it is drawn by XOR)
        call joystick
        call drawball           ; on again where it is now
        ld a, (IS128)
        or a
        jr nz, ml128
        call beeperframe
        jr mainloop
ml128:  ld a, (BORDER)
        out (0xFE), a
        call ayframe
        jr mainloop

        ds 0xF4F4 - $, 0
entry:  jp main

; The AY answers on 0xFFFD with the register written through 0xBFFD; a 48K reads
; the idle bus there.
detectay:
        xor a
        ld (IS128), a
        ld bc, 0xFFFD
        ld a, 1
        out (c), a
        ld b, 0xBF
        ld a, 0x0A
        out (c), a
        ld b, 0xFF
        in a, (c)
        cp 0x0A
        ret nz
        ld b, 0xBF
        ld a, 0x05
        out (c), a
        ld b, 0xFF
        in a, (c)
        cp 0x05
        ret nz
        ld a, 1
        ld (IS128), a
        ret

; Bands of paper colour across the screen, bright in the lower half, a flashing
; bottom row, a striped floor.
drawscreen:
        ld hl, 0x4000
        ld de, 0x4001
        ld bc, 0x17FF
        ld (hl), 0
        ldir
        ld hl, 0x5800
        ld b, 0                 ; row
dsrow:  ld c, 0                 ; column
dscol:  ld a, c
        rrca
        rrca
        and 0x07                ; paper = column / 4
        ld e, a
        rlca
        rlca
        rlca
        ld d, a                 ; paper << 3
        ld a, e
        or a
        ld a, d
        jr nz, dsink
        or 7                    ; white ink on black paper
dsink:  ld d, a
        ld a, b
        cp 12
        jr c, dsnb
        set 6, d
dsnb:   cp 23
        jr nz, dsnf
        set 7, d
dsnf:   ld (hl), d
        inc hl
        inc c
        ld a, c
        cp 32
        jr nz, dscol
        inc b
        ld a, b
        cp 24
        jr nz, dsrow
        ; the floor: cell rows 20 and 21 striped
        ld hl, 0x5080           ; row 20
        ld c, 16                ; 2 rows x 8 pixel lines
dsfl:   push hl
        ld b, 32
        ld a, c
        and 1
        ld a, 0xAA
        jr z, dsfl2
        ld a, 0x55
dsfl2:  ld (hl), a
        inc l
        djnz dsfl2
        pop hl
        inc h
        ld a, h
        and 7
        jr nz, dsfl3
        ld a, h                 ; next cell row
        sub 8
        ld h, a
        ld a, l
        add a, 32
        ld l, a
dsfl3:  dec c
        jr nz, dsfl
        ld a, 1
        ld (BORDER), a
        out (0xFE), a
        ret

; The ball, 16 x 16, XORed into the bitmap at (BALLX, BALLY).
drawball:
        ld a, (BALLY)
        ld b, a
        ld a, (BALLX)
        ld c, a
        ld ix, ball
        ld a, 16
dbrow:  push af
        push bc
        ; the screen address of line B, byte column C / 8
        ld a, b
        and 0x07
        or 0x40
        ld h, a
        ld a, b
        rrca
        rrca
        rrca
        and 0x18
        or h
        ld h, a
        ld a, b
        rlca
        rlca
        and 0xE0
        ld l, a
        ld a, c
        rrca
        rrca
        rrca
        and 0x1F
        or l
        ld l, a
        ; the row's 16 pixels shifted right by C mod 8 into D, E, B
        ld d, (ix+0)
        ld e, (ix+1)
        ld b, 0
        ld a, c
        and 7
        jr z, dbput
dbshift:
        srl d
        rr e
        rr b
        dec a
        jr nz, dbshift
dbput:  ld a, (hl)
        xor d
        ld (hl), a
        inc l
        ld a, (hl)
        xor e
        ld (hl), a
        inc l
        ld a, (hl)
        xor b
        ld (hl), a
        inc ix
        inc ix
        pop bc
        inc b
        pop af
        dec a
        jr nz, dbrow
        ret

; Kempston: bit 0 right, 1 left, 2 down, 3 up, 4 fire (a red border while held).
joystick:
        in a, (0x1F)
        ld e, a
        ld a, (BALLX)
        bit 0, e
        jr z, js1
        cp 232
        jr nc, js1
        add a, 2
js1:    bit 1, e
        jr z, js2
        or a
        jr z, js2
        sub 2
js2:    ld (BALLX), a
        ld a, (BALLY)
        bit 2, e
        jr z, js3
        cp 176
        jr nc, js3
        add a, 2
js3:    bit 3, e
        jr z, js4
        or a
        jr z, js4
        sub 2
js4:    ld (BALLY), a
        ld a, 1
        bit 4, e
        jr z, js5
        ld a, 2
js5:    ld (BORDER), a
        ret

; Frame counting of the tune: 8 notes of 25 frames. Z set when a new note begins.
nextframe:
        ld hl, NOTEFR
        dec (hl)
        ret nz
        ld (hl), NOTEFRAMES
        ld a, (NOTE)
        inc a
        and 7
        ld (NOTE), a
        xor a                   ; Z
        ret

; 48K: the note plays for 50,000 to 55,000 T-states of every frame, starting at the
; same level: HL (even) half periods of 26 x DE + 68 T-states each.
beeperframe:
        ld a, (NOTE)
        add a, a
        add a, a
        ld e, a
        ld d, 0
        ld hl, beepnotes
        add hl, de
        ld e, (hl)
        inc hl
        ld d, (hl)
        inc hl
        ld a, (hl)
        inc hl
        ld h, (hl)
        ld l, a
        ld a, (BORDER)
        ld c, a
bphalf: ld a, c
        xor 0x10
        ld c, a
        out (0xFE), a
        push de
bpwait: dec de
        ld a, d
        or e
        jr nz, bpwait
        pop de
        dec hl
        ld a, h
        or l
        jr nz, bphalf
        jp nextframe

; 128K: channel A at the note's tone period, volume 13.
aysetup:
        ld d, 7
        ld e, 0x3E              ; tone A only
        call ayput
        ld d, 8
        ld e, 13
        call ayput
        jr aynote
ayframe:
        call nextframe
        ret nz
aynote: ld a, (NOTE)
        add a, a
        ld e, a
        ld d, 0
        ld hl, aynotes
        add hl, de
        ld d, 0
        ld e, (hl)
        call ayput
        inc hl
        ld d, 1
        ld e, (hl)
        jp ayput
; Register D = E.
ayput:  ld bc, 0xFFFD
        out (c), d
        ld b, 0xBF
        out (c), e
        ret

; The notes are harmonics of the frame rate (3,500,000 / 69,888 = 50.08 Hz): 9, 11,
; 13, 18, 13, 11, 9 and 7 times it, so that a note played for part of every frame in
; step with the frame, an even number of half periods each time, sounds at its pitch.
; Half-period loop counts DE (26 DE + 68 T-states) and half periods per frame.
beepnotes:
        defw 147, 14            ; 9 x 50.08 = 450.7 Hz
        defw 120, 16            ; 550.9 Hz
        defw 101, 20            ; 651.0 Hz
        defw 72, 28             ; 901.4 Hz
        defw 101, 20
        defw 120, 16
        defw 147, 14
        defw 189, 10            ; 350.6 Hz
; AY tone periods (3,546,900 / 32 / period Hz).
aynotes:
        defw 252, 200, 168, 126, 168, 200, 252, 336

ball:   defb 0x07, 0xE0, 0x1F, 0xF8, 0x3F, 0xFC, 0x73, 0xCE
        defb 0x73, 0xCE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
        defb 0xFF, 0xFF, 0xDF, 0xFB, 0xEF, 0xF7, 0x70, 0x0E
        defb 0x7C, 0x3E, 0x3F, 0xFC, 0x1F, 0xF8, 0x07, 0xE0


        ds 0xFD00 - $, 0
        defb 120, 88, 0, NOTEFRAMES, 0, 0, 0, 1

        ds 0xFE00 - $, 0
        ds 0x10000 - $, 0xF4
