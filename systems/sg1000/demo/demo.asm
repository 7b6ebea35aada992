; Vantile test program for the SG-1000 (a 32 KiB cartridge). It draws a checkerboard in
; Graphics I for 64 frames, then in Graphics II (one colour per screen third) for 64,
; and so on; a sprite follows pad 1, channel 0 plays 440 Hz, and pause (NMI) freezes
; the frame counter.

VDPDATA:  equ 0xBE
VDPCTRL:  equ 0xBF
PSG:      equ 0x7F

frameCount: equ 0xC000
paused:     equ 0xC001
spriteX:    equ 0xC002
spriteY:    equ 0xC003
frameFlag:  equ 0xC004
mode:       equ 0xC005

        org 0x0000
        di
        im 1
        ld sp, 0xC400
        jp main

        ds 0x38 - $, 0xFF
irq:    push af
        in a, (VDPCTRL)
        ld a, 1
        ld (frameFlag), a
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

; Register values, Graphics I, display off.
regsG1: db 0x00, 0x80, 0xA0, 0x81, 0x0E, 0x82, 0x80, 0x83, 0x00, 0x84, 0x76, 0x85, 0x03, 0x86, 0x04, 0x87
regsG1End:

checker: db 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55
ball:    db 0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C
thirds:  db 0x6F, 0x2F, 0x5F

; hl = VRAM address to write
setWrite:
        ld a, l
        out (VDPCTRL), a
        ld a, h
        or 0x40
        out (VDPCTRL), a
        ret

; b = count, hl = source
copyOut:
        ld c, VDPDATA
        otir
        ret

; Writes a (value) bc times at the current address.
fill:   ld d, a
fillLoop:
        ld a, d
        out (VDPDATA), a
        dec bc
        ld a, b
        or c
        jr nz, fillLoop
        ret

main:
        ld hl, regsG1
        ld b, regsG1End - regsG1
        ld c, VDPCTRL
        otir

        ld hl, 0x0000
        call setWrite
        xor a
        ld bc, 0x4000
        call fill

        ; Graphics I: tile 1 pattern, colour group 0 white on dark red
        ld hl, 0x0008
        call setWrite
        ld hl, checker
        ld b, 8
        call copyOut
        ld hl, 0x2000
        call setWrite
        ld a, 0xF6
        out (VDPDATA), a

        ; Graphics II: tile 1 in each third (0x0008, 0x0808, 0x1008), colours per third
        ld e, 0
g2tiles:
        ld a, e
        add a, a
        add a, a
        add a, a
        ld h, a
        ld l, 0x08
        push hl
        call setWrite
        ld hl, checker
        ld b, 8
        call copyOut
        pop hl
        ld a, h
        add a, 0x20
        ld h, a
        call setWrite
        ld hl, thirds
        ld d, 0
        add hl, de
        ld a, (hl)
        ld bc, 8
        call fill
        inc e
        ld a, e
        cp 3
        jr nz, g2tiles

        ; sprite pattern 0 at 0x1800
        ld hl, 0x1800
        call setWrite
        ld hl, ball
        ld b, 8
        call copyOut

        ; name table at 0x3800: checkerboard of tiles 0 and 1
        ld hl, 0x3800
        call setWrite
        ld d, 0
nrow:   ld e, 0
ncol:   ld a, d
        add a, e
        and 1
        out (VDPDATA), a
        inc e
        ld a, e
        cp 32
        jr nz, ncol
        inc d
        ld a, d
        cp 24
        jr nz, nrow

        xor a
        ld (frameCount), a
        ld (paused), a
        ld (frameFlag), a
        ld (mode), a
        ld a, 120
        ld (spriteX), a
        ld a, 88
        ld (spriteY), a

        ; 440 Hz on channel 0, the others quiet
        ld a, 0xBF
        out (PSG), a
        ld a, 0xDF
        out (PSG), a
        ld a, 0xFF
        out (PSG), a
        ld a, 0x8E
        out (PSG), a
        ld a, 0x0F
        out (PSG), a
        ld a, 0x90
        out (PSG), a

        ; display on, interrupts on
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

        ; sprite 0 at 0x3B00, then the end marker
        ld hl, 0x3B00
        call setWrite
        ld a, (spriteY)
        out (VDPDATA), a
        ld a, (spriteX)
        out (VDPDATA), a
        xor a
        out (VDPDATA), a
        ld a, 0x0F
        out (VDPDATA), a
        ld a, 0xD0
        out (VDPDATA), a

        ; mode: Graphics I while bit 6 of the frame count is clear, else Graphics II
        ld a, (frameCount)
        and 0x40
        jr z, graphics1
        ld a, 0x02
        out (VDPCTRL), a
        ld a, 0x80
        out (VDPCTRL), a
        ld a, 0xFF
        out (VDPCTRL), a
        ld a, 0x83
        out (VDPCTRL), a
        ld a, 0x03
        out (VDPCTRL), a
        ld a, 0x84
        out (VDPCTRL), a
        jp loop
graphics1:
        xor a
        out (VDPCTRL), a
        ld a, 0x80
        out (VDPCTRL), a
        ld a, 0x80
        out (VDPCTRL), a
        ld a, 0x83
        out (VDPCTRL), a
        xor a
        out (VDPCTRL), a
        ld a, 0x84
        out (VDPCTRL), a
        jp loop

        ds 0x8000 - $, 0xFF
