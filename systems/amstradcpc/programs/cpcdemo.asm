; The bundled CPC 6128 demo (Vantile's own), an AMSDOS program file on the demo disc:
; loaded at 0x4000 and started there by RUN"vantile. It needs nothing of the firmware
; once it runs: interrupts off, both ROMs paged out, its own 6845 settings and inks in
; mode 0. It draws sixteen colour bars and a floor, moves a block with the joystick or
; the cursor keys (fire or SPACE changes its colour) and plays a tune on the AY's
; channel A, one step a frame, timed by the VSYNC on PPI port B.

VARS:   equ 0x7000
BLOCKX: equ VARS        ; in bytes (2 pixels each), 0-74
BLOCKY: equ VARS + 1    ; in lines, 32-168
NOTE:   equ VARS + 3    ; step of the tune
TICKS:  equ VARS + 4    ; frames left on this note
KEYS:   equ VARS + 8    ; the ten keyboard lines, 0 = pressed

BLOCKW: equ 6
BLOCKH: equ 16
TOP:    equ 32
BOTTOM: equ 168

        org 0x4000
start:
        di
        ld sp, 0x4000
        ld bc, 0x7F8C           ; mode 0, both ROMs paged out
        out (c), c
        ld hl, crtcValues
        ld bc, 0xBC00
crtcLoop:
        out (c), c
        ld a, (hl)
        inc b
        out (c), a
        dec b
        inc hl
        inc c
        ld a, c
        cp 16
        jr nz, crtcLoop
        ld hl, inks
        ld bc, 0x7F00
inkLoop:
        out (c), c
        ld a, (hl)
        out (c), a
        inc hl
        inc c
        ld a, c
        cp 17                   ; pens 0-15, then 0x10: the border
        jr nz, inkLoop
        ld bc, 0xF782           ; PPI: port A out, B in, C out
        out (c), c

        ld hl, 0xC000           ; black screen
        ld de, 0xC001
        ld bc, 0x3FFF
        ld (hl), 0
        ldir
        ld c, 0                 ; sixteen bars of five bytes, pens 0-15, lines 0-23
        ld ix, solid
barLoop:
        ld a, (ix + 0)
        ld (fillByte), a
        ld a, 0
        ld b, 24
        ld d, 5
        call fillRect
        inc ix
        ld a, c
        add a, 5
        ld c, a
        cp 80
        jr nz, barLoop
        ld a, 0x0C              ; the floor: pen 2 and 3 stripes
        ld (fillByte), a
        ld c, 0
        ld a, 192
        ld b, 4
        ld d, 80
        call fillRect
        ld a, 0xCC
        ld (fillByte), a
        ld a, 196
        ld b, 4
        call fillRect

        ld a, 37
        ld (BLOCKX), a
        ld a, 100
        ld (BLOCKY), a
        xor a
        ld (NOTE), a
        ld a, 1
        ld (TICKS), a
        ld a, 7                 ; mixer: tone A only
        ld c, 0x3E
        call ayWrite
        ld a, 8                 ; channel A volume
        ld c, 12
        call ayWrite

frame:
        ld b, 0xF5              ; wait for the next VSYNC
waitLow:
        in a, (c)
        rra
        jr c, waitLow
waitHigh:
        in a, (c)
        rra
        jr nc, waitHigh

        call music
        call readKeys
        ld a, 0                 ; erase the block
        ld (fillByte), a
        call drawBlock
        call input              ; E: 1 up, 2 down, 4 left, 8 right, 0x10 fire
        ld a, (BLOCKY)
        bit 0, e
        jr z, noUp
        cp TOP + 1
        jr c, noUp
        sub 2
noUp:
        bit 1, e
        jr z, noDown
        cp BOTTOM
        jr nc, noDown
        add a, 2
noDown:
        ld (BLOCKY), a
        ld a, (BLOCKX)
        bit 2, e
        jr z, noLeft
        or a
        jr z, noLeft
        dec a
noLeft:
        bit 3, e
        jr z, noRight
        cp 80 - BLOCKW
        jr nc, noRight
        inc a
noRight:
        ld (BLOCKX), a
        ld a, 0xFF              ; pen 15, or pen 12 while fire is held
        bit 4, e
        jr z, noFire
        ld a, 0x33
noFire:
        ld (fillByte), a
        call drawBlock
        jp frame

drawBlock:
        ld a, (BLOCKX)
        ld c, a
        ld a, (BLOCKY)
        ld b, BLOCKH
        ld d, BLOCKW
; Fills D bytes on each of B lines from line A, byte C, with (fillByte).
fillRect:
        push bc
        push af
        call lineAddress
        ld a, (fillByte)
        ld b, d
fillRow:
        ld (hl), a
        inc hl
        djnz fillRow
        pop af
        inc a
        pop bc
        djnz fillRect
        ret

; HL = the screen address of byte C on line A (0-199).
lineAddress:
        push de
        push af
        and 7                   ; the line in the character row: 0x800 apart
        add a, a
        add a, a
        add a, a
        add a, 0xC0
        ld d, a
        ld e, c
        pop af
        rrca                    ; the character row: 80 bytes apart
        rrca
        rrca
        and 0x1F
        ld l, a
        ld h, 0
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        push hl
        add hl, hl
        add hl, hl
        pop bc
        add hl, bc
        add hl, de
        pop de
        ret

; E from the joystick (line 9), the cursor keys and SPACE.
input:
        ld a, (KEYS + 9)
        cpl
        and 0x3F
        ld e, a
        and 0x30                ; either fire button
        jr z, inNoFire
        set 4, e
inNoFire:
        ld a, (KEYS + 0)
        bit 0, a
        jr nz, inNoUp
        set 0, e
inNoUp:
        bit 2, a
        jr nz, inNoDown
        set 1, e
inNoDown:
        bit 1, a
        jr nz, inNoRight
        set 3, e
inNoRight:
        ld a, (KEYS + 1)
        bit 0, a
        jr nz, inNoLeft
        set 2, e
inNoLeft:
        ld a, (KEYS + 5)
        bit 7, a
        ret nz
        set 4, e
        ret

; The ten keyboard lines into KEYS, through the AY's port A (register 14).
readKeys:
        ld hl, KEYS
        ld bc, 0xF40E
        out (c), c
        ld bc, 0xF6C0           ; latch the register number
        out (c), c
        ld bc, 0xF600
        out (c), c
        ld bc, 0xF792           ; port A input
        out (c), c
        ld e, 0x40              ; PSG read, line 0
rkLine:
        ld b, 0xF6
        out (c), e
        ld b, 0xF4
        in a, (c)
        ld (hl), a
        inc hl
        inc e
        ld a, e
        cp 0x4A
        jr nz, rkLine
        ld bc, 0xF782           ; port A output again
        out (c), c
        ld bc, 0xF600
        out (c), c
        ret

; One frame of the tune: a new note every twelve frames.
music:
        ld a, (TICKS)
        dec a
        ld (TICKS), a
        ret nz
        ld a, 12
        ld (TICKS), a
        ld a, (NOTE)
        inc a
        and 7
        ld (NOTE), a
        ld hl, tune
        add a, a
        add a, l
        ld l, a
        jr nc, muNote
        inc h
muNote:
        ld c, (hl)
        inc hl
        push hl
        xor a                   ; tone A period, low then high
        call ayWrite
        pop hl
        ld c, (hl)
        ld a, 1
; Writes C to AY register A through the PPI.
ayWrite:
        ld b, 0xF4
        out (c), a
        ld b, 0xF6
        ld a, 0xC0
        out (c), a
        xor a
        out (c), a
        ld b, 0xF4
        out (c), c
        ld b, 0xF6
        ld a, 0x80
        out (c), a
        xor a
        out (c), a
        ret

fillByte: db 0
crtcValues:
        db 63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0
inks:   db 0x54, 0x44, 0x55, 0x5C, 0x58, 0x4C, 0x45, 0x4D
        db 0x56, 0x46, 0x52, 0x53, 0x5E, 0x4E, 0x4A, 0x4B
        db 0x44                 ; border
; Mode 0 bytes of two pixels of pens 0-15.
solid:  db 0x00, 0xC0, 0x0C, 0xCC, 0x30, 0xF0, 0x3C, 0xFC
        db 0x03, 0xC3, 0x0F, 0xCF, 0x33, 0xF3, 0x3F, 0xFF
; Tone periods (1 MHz / 16 / f): C E G C' G E D F.
tune:   dw 239, 190, 159, 119, 159, 190, 213, 179
