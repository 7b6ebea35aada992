; A 64 KB Konami 8 KB cartridge whose bank writes go through HL, so the code scan finds
; no store at all: the guess takes it for a plain image.
        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        ld hl, 0x6000
        ld (hl), 5
        ld a, (0x6000)
        ld (0xE010), a
        im 1
loop:   ei
        halt
        jr loop
        ds 0x6000 - $, 0xFF
        db 0xB1
        ds 0x1FFF, 0xFF
        db 0xB2
        ds 0x1FFF, 0xFF
        db 0xB3
        ds 0x1FFF, 0xFF
        db 0xB4
        ds 0x1FFF, 0xFF
        db 0xB5
        ds 0x1FFF, 0xFF
        db 0xB6
        ds 0x1FFF, 0xFF
        db 0xB7
        ds 0x1FFF, 0xFF
