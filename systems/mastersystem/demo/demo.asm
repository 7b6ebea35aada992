; Vantile demo for the Master System and Game Gear (bank 0 of a 128 KiB Sega-mapper
; cartridge). Tiles and palettes live in bank 5 and are copied through slot 2, a boot
; counter lives in cartridge RAM, the top half of the picture stands still while the
; bottom half scrolls sideways from a line interrupt, pad 1 moves a sprite, channel 0
; of the PSG plays a tune, and pause (NMI) freezes everything. The Game Gear build has
; a flag byte at 0x7FE0: it then loads 12-bit colours, reads start on port 0x00 and
; sends the tune to the left speaker only.

VDPDATA:  equ 0xBE
VDPCTRL:  equ 0xBF
PSG:      equ 0x7F
GGFLAG:   equ 0x7FE0

; work RAM
frameCount: equ 0xC100
paused:     equ 0xC101
spriteX:    equ 0xC102
spriteY:    equ 0xC103
scrollY:    equ 0xC104
scrollX:    equ 0xC105
noteIndex:  equ 0xC106
noteTimer:  equ 0xC107
bootCount:  equ 0xC108
frameFlag:  equ 0xC109

        org 0x0000
        di
        im 1
        ld sp, 0xDFF0
        jp main

        ds 0x38 - $, 0xFF
irq:    push af
        in a, (VDPCTRL)
        bit 7, a
        jr z, lineIrq
        xor a                   ; frame: top half unscrolled
        out (VDPCTRL), a
        ld a, 0x88
        out (VDPCTRL), a
        ld a, 1
        ld (frameFlag), a
        pop af
        ei
        reti
lineIrq:
        ld a, (scrollX)         ; from here down the picture scrolls sideways
        out (VDPCTRL), a
        ld a, 0x88
        out (VDPCTRL), a
        pop af
        ei
        reti

        ds 0x66 - $, 0xFF
nmi:    push af
        ld a, (paused)
        xor 1
        ld (paused), a
        pop af
        retn

vdpInit:
        db 0x36, 0x80, 0x20, 0x81, 0xFF, 0x82, 0xFF, 0x83, 0xFF, 0x84
        db 0xFF, 0x85, 0xFB, 0x86, 0x00, 0x87, 0x00, 0x88, 0x00, 0x89, 0x5F, 0x8A
vdpInitEnd:

notes:  dw 254, 226, 202, 190, 170, 151, 135, 127, 0

main:
        ld hl, vdpInit
        ld b, vdpInitEnd - vdpInit
        ld c, VDPCTRL
        otir

        ; clear VRAM
        xor a
        out (VDPCTRL), a
        ld a, 0x40
        out (VDPCTRL), a
        ld bc, 0x4000
clear:  xor a
        out (VDPDATA), a
        dec bc
        ld a, b
        or c
        jr nz, clear

        ; tiles 0-3 from bank 5
        ld a, 5
        ld (0xFFFF), a
        xor a
        out (VDPCTRL), a
        ld a, 0x40
        out (VDPCTRL), a
        ld hl, 0x8000
        ld b, 128
        ld c, VDPDATA
        otir

        ; palette from bank 5: 32 bytes (Master System) or 64 (Game Gear)
        xor a
        out (VDPCTRL), a
        ld a, 0xC0
        out (VDPCTRL), a
        ld a, (GGFLAG)
        or a
        ld hl, 0x8080
        ld b, 32
        jr z, palette
        ld hl, 0x80A0
        ld b, 64
palette:
        otir
        ld a, 2
        ld (0xFFFF), a

        ; name table at 0x3800: a checkerboard of tiles 1 and 2, row 12 of tile 0
        xor a
        out (VDPCTRL), a
        ld a, 0x78
        out (VDPCTRL), a
        ld d, 0                 ; row
nrow:   ld e, 0                 ; column
ncol:   ld a, d
        add a, e
        and 1
        inc a
        ld b, a
        ld a, d
        cp 12
        jr nz, nput
        ld b, 0
nput:   ld a, b
        out (VDPDATA), a
        xor a
        out (VDPDATA), a
        inc e
        ld a, e
        cp 32
        jr nz, ncol
        inc d
        ld a, d
        cp 28
        jr nz, nrow

        ; boot counter in cartridge RAM
        ld a, 0x08
        ld (0xFFFC), a
        ld a, (0x8000)
        inc a
        ld (0x8000), a
        ld (bootCount), a
        xor a
        ld (0xFFFC), a

        ; work variables
        xor a
        ld (frameCount), a
        ld (paused), a
        ld (scrollY), a
        ld (scrollX), a
        ld (noteIndex), a
        ld (frameFlag), a
        ld a, 120
        ld (spriteX), a
        ld a, 90
        ld (spriteY), a

        ; sound: all quiet, then the first note
        ld a, 0xBF
        out (PSG), a
        ld a, 0xDF
        out (PSG), a
        ld a, 0xFF
        out (PSG), a
        ld a, (GGFLAG)
        or a
        jr z, nostereo
        ld a, 0x10              ; channel 0 on the left only
        out (0x06), a
nostereo:
        call playNote
        ld a, 0x90
        out (PSG), a

        ; display on, frame interrupts on
        ld a, 0xE0
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a
        ei

loop:   ld a, (frameFlag)
        or a
        jr z, loop
        xor a
        ld (frameFlag), a
        ld a, (paused)
        or a
        jr nz, loop

        ld hl, frameCount
        inc (hl)

        ; pad 1 moves the sprite
        in a, (0xDC)
        ld b, a
        ld hl, spriteY
        bit 0, b
        jr nz, notUp
        dec (hl)
notUp:  bit 1, b
        jr nz, notDown
        inc (hl)
notDown:
        ld hl, spriteX
        bit 2, b
        jr nz, notLeft
        dec (hl)
notLeft:
        bit 3, b
        jr nz, notRight
        inc (hl)
notRight:

        ; Game Gear start (port 0x00 bit 7 low) or button 1 turns the backdrop red
        ld c, 0
        bit 4, b
        jr nz, noButton
        ld c, 1
noButton:
        ld a, (GGFLAG)
        or a
        jr z, noStart
        in a, (0x00)
        bit 7, a
        jr nz, noStart
        ld c, 1
noStart:
        ld a, c
        out (VDPCTRL), a
        ld a, 0x87
        out (VDPCTRL), a

        ; sprite 0 and the end marker
        ld a, 0x00
        out (VDPCTRL), a
        ld a, 0x7F
        out (VDPCTRL), a
        ld a, (spriteY)
        out (VDPDATA), a
        ld a, 0xD0
        out (VDPDATA), a
        ld a, 0x80
        out (VDPCTRL), a
        ld a, 0x7F
        out (VDPCTRL), a
        ld a, (spriteX)
        out (VDPDATA), a
        ld a, 3
        out (VDPDATA), a

        ; scrolling: the whole picture down, the bottom half sideways
        ld hl, scrollY
        ld a, (hl)
        inc a
        cp 224
        jr c, ysc
        xor a
ysc:    ld (hl), a
        out (VDPCTRL), a
        ld a, 0x89
        out (VDPCTRL), a
        ld hl, scrollX
        dec (hl)

        ; tune: next note every 32 frames
        ld a, (frameCount)
        and 31
        jp nz, loop
        ld hl, noteIndex
        inc (hl)
        call playNote
        jp loop

; Tone period of the current note to channel 0; wraps at the end of the table.
playNote:
        ld a, (noteIndex)
        add a, a
        ld e, a
        ld d, 0
        ld hl, notes
        add hl, de
        ld e, (hl)
        inc hl
        ld d, (hl)
        ld a, d
        or e
        jr nz, haveNote
        xor a
        ld (noteIndex), a
        jr playNote
haveNote:
        ld a, e
        and 15
        or 0x80
        out (PSG), a
        ld a, e
        srl d
        rra
        srl d
        rra
        srl d
        rra
        srl d
        rra
        and 0x3F
        out (PSG), a
        ret
