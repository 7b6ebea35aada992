; The project's own ColecoVision test BIOS (8 KiB, for the tests only). It accepts a
; cartridge whose first two bytes are AA 55 or 55 AA, jumps to the start address at
; 0x800A, and sends the restart vectors and the NMI to the header's jump slots.

        org 0x0000
        jp boot
        ds 0x08 - $, 0xFF
        jp 0x800C
        ds 0x10 - $, 0xFF
        jp 0x800F
        ds 0x18 - $, 0xFF
        jp 0x8012
        ds 0x20 - $, 0xFF
        jp 0x8015
        ds 0x28 - $, 0xFF
        jp 0x8018
        ds 0x30 - $, 0xFF
        jp 0x801B
        ds 0x38 - $, 0xFF
        jp 0x801E
        ds 0x66 - $, 0xFF
        jp 0x8021

boot:   di
        ld sp, 0x7400
        ld a, (0x8000)
        cp 0xAA
        jr z, first55
        cp 0x55
        jr nz, noCartridge
        ld a, (0x8001)
        cp 0xAA
        jr nz, noCartridge
        jr start
first55:
        ld a, (0x8001)
        cp 0x55
        jr nz, noCartridge
start:  ld hl, (0x800A)
        jp (hl)
noCartridge:
        halt
        jr noCartridge

        ds 0x2000 - $, 0xFF
