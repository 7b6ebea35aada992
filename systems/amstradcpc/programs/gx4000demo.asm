; The bundled GX4000 demo (Vantile's own): a cartridge that needs no firmware.
; It unlocks the Plus ASIC, maps its register page, draws two screens joined by a
; split at raster line 100, shows a 64 x 32 hardware sprite that pad 1 moves, and
; plays a tune that DMA channel 0 feeds to the AY from RAM.
;
; Cartridge page 0 is mapped at 0x0000 at reset. RAM: the split-off screen at
; 0x8000, the main screen at 0xC000, variables and stack in the unshown tail of the
; 0xB800 block, the DMA list copied to RAM at 0x1000 (under the cartridge; DMA
; reads RAM directly).

SPRX:    equ 0xBFD0     ; sprite 0 X (16 bits)
SPRY:    equ 0xBFD2     ; sprite 0 Y (16 bits)
DMALIST: equ 0x1000
SPLITLINE: equ 100

        org 0x0000
        di
        im 1
        ld sp, 0xC000
        jp start

        ds 0x38 - $, 0
        ei              ; no interrupt is enabled, but be safe
        ret

start:
; The 6845: 64 characters a line, 40 shown, 312 lines a frame, screen at 0xC000.
        ld hl, crtcvalues
        ld d, 0
crtcloop:
        ld a, (hl)
        cp 0xFF
        jr z, crtcdone
        ld bc, 0xBC00
        out (c), d
        ld b, 0xBD
        out (c), a
        inc hl
        inc d
        jr crtcloop
crtcdone:
; Gate Array: mode 1, lower ROM on, upper ROM off, counter cleared.
        ld bc, 0x7F00
        ld a, 0x99
        out (c), a
; Unlock the ASIC through the CRTC select port.
        ld hl, unlock
        ld e, 17
        ld b, 0xBC
unlockloop:
        ld a, (hl)
        out (c), a
        inc hl
        dec e
        jr nz, unlockloop
; RMR2: register page at 0x4000, lower ROM page 0 at 0x0000.
        ld bc, 0x7F00
        ld a, 0xB8
        out (c), a
; Screens.
        ld hl, 0xC000
        ld de, 0x0FF0
        ld bc, 0x4000
        call fill
        ld hl, 0x8000
        ld de, 0x00FF
        ld bc, 0x3FC0
        call fill
; Palette: pens 0-3, border, sprite colours 1-15.
        ld hl, palette
        ld de, 0x6400
        ld bc, 10
        ldir
        ld hl, border
        ld de, 0x6420
        ld bc, 32
        ldir
; Sprite 0's pixels and size (X x4, Y x2).
        ld hl, sprite
        ld de, 0x4000
        ld bc, 256
        ldir
        ld a, 0x0E
        ld (0x6004), a
        ld hl, 288
        ld (SPRX), hl
        ld hl, 80
        ld (SPRY), hl
        call placesprite
; Split screen: from line 101 on, show the screen at 0x8000.
        ld a, SPLITLINE
        ld (0x6801), a
        ld a, 0x20
        ld (0x6802), a
        xor a
        ld (0x6803), a
; The tune: copy the DMA list to RAM and start channel 0.
        ld hl, dma
        ld de, DMALIST
        ld bc, dmaend - dma
        ldir
        ld hl, DMALIST
        ld (0x6C00), hl
        ld a, 15
        ld (0x6C02), a
        ld a, 1
        ld (0x6C0F), a
; PPI: port A out, B in, C out.
        ld bc, 0xF782
        out (c), c

main:
; Wait for the start of VSYNC.
        ld b, 0xF5
waitoff:
        in a, (c)
        rra
        jr c, waitoff
waiton:
        in a, (c)
        rra
        jr nc, waiton
        call readpad
        cpl
        ld e, a
        ld hl, (SPRY)
        bit 0, e
        jr z, notup
        dec hl
        dec hl
notup:
        bit 1, e
        jr z, notdown
        inc hl
        inc hl
notdown:
        ld a, h
        and 1
        ld h, a
        ld (SPRY), hl
        ld hl, (SPRX)
        bit 2, e
        jr z, notleft
        ld bc, -4
        add hl, bc
notleft:
        bit 3, e
        jr z, notright
        ld bc, 4
        add hl, bc
notright:
        ld a, h
        and 3
        ld h, a
        ld (SPRX), hl
        call placesprite
; Fire turns the border red.
        ld a, 0x00
        bit 4, e
        jr z, nofire
        ld a, 0xF0
nofire:
        ld (0x6420), a
        jr main

placesprite:
        ld hl, (SPRX)
        ld (0x6000), hl
        ld hl, (SPRY)
        ld (0x6002), hl
        ret

; Joystick line 9 of the key matrix through AY register 14 (active low).
readpad:
        ld bc, 0xF40E
        out (c), c
        ld bc, 0xF6C0
        out (c), c
        ld bc, 0xF600
        out (c), c
        ld bc, 0xF792
        out (c), c
        ld bc, 0xF649
        out (c), c
        ld b, 0xF4
        in a, (c)
        ld bc, 0xF600
        out (c), c
        ld bc, 0xF782
        out (c), c
        ret

; Fills BC bytes from HL with the pair D, E.
fill:
        ld (hl), d
        inc hl
        ld (hl), e
        inc hl
        dec bc
        dec bc
        ld a, b
        or c
        jr nz, fill
        ret

crtcvalues:
        db 63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0x00, 0xFF
unlock:
        db 0xFF, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62, 0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE
; RB, G for pens 0-3 and... (entries 0-4 are pens 0-3 and 4, unused).
palette:
        db 0x02, 0x00,  0x0F, 0x08,  0xF4, 0x0A,  0x6F, 0x0F,  0x00, 0x00
; The border, then sprite colours 1-15.
border:
        db 0x00, 0x00
        db 0xF0, 0x00,  0xF0, 0x08,  0xF0, 0x0F,  0x00, 0x0F,  0x0F, 0x0F,  0x0F, 0x00,  0xFF, 0x00
        db 0xFF, 0x0F,  0x88, 0x08,  0xF8, 0x04,  0x4F, 0x0C,  0xC4, 0x0F,  0xFF, 0x08,  0x8F, 0x0F,  0x84, 0x0C

; DMA list: mixer and volume, then eight notes of about a quarter second each
; (pause 244 x 16 lines), repeated.
NOTE:   macro period
        dw 0x0000 | (period & 0xFF)
        dw 0x0100 | (period >> 8)
        dw 0x1000 | 244
        endm
dma:
        dw 0x073E
        dw 0x080C
        dw 0x2FFF               ; repeat 4095 times
        NOTE 478                ; C4 at 1 MHz / 16
        NOTE 426
        NOTE 379
        NOTE 358
        NOTE 319
        NOTE 284
        NOTE 253
        NOTE 239
        dw 0x4001               ; loop
        dw 0x4020               ; stop
dmaend:

sprite:
        db 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 2, 1, 7, 7, 1, 2, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 2, 1, 7, 6, 6, 7, 1, 2, 0, 0, 0, 0
        db 0, 0, 0, 2, 1, 7, 6, 5, 5, 6, 7, 1, 2, 0, 0, 0
        db 0, 0, 2, 1, 7, 6, 5, 4, 4, 5, 6, 7, 1, 2, 0, 0
        db 0, 2, 1, 7, 6, 5, 4, 3, 3, 4, 5, 6, 7, 1, 2, 0
        db 2, 1, 7, 6, 5, 4, 3, 2, 2, 3, 4, 5, 6, 7, 1, 2
        db 2, 1, 7, 6, 5, 4, 3, 2, 2, 3, 4, 5, 6, 7, 1, 2
        db 0, 2, 1, 7, 6, 5, 4, 3, 3, 4, 5, 6, 7, 1, 2, 0
        db 0, 0, 2, 1, 7, 6, 5, 4, 4, 5, 6, 7, 1, 2, 0, 0
        db 0, 0, 0, 2, 1, 7, 6, 5, 5, 6, 7, 1, 2, 0, 0, 0
        db 0, 0, 0, 0, 2, 1, 7, 6, 6, 7, 1, 2, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 2, 1, 7, 7, 1, 2, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0
