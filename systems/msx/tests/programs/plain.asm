; MSX test cartridge (16 KB "AB" ROM at 0x4000): plays 440 Hz on PSG channel A, copies
; joystick port 1 (PSG register 14) into RAM at 0xE000 every frame, counts frames at
; 0xE001 and toggles the key click every 16 frames.

        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        ld a, 7                 ; mixer: tone A only, port A in, port B out
        out (0xA0), a
        ld a, 0xBE
        out (0xA1), a
        xor a                   ; tone A period 254
        out (0xA0), a
        ld a, 254
        out (0xA1), a
        ld a, 1
        out (0xA0), a
        xor a
        out (0xA1), a
        ld a, 8                 ; volume A 15
        out (0xA0), a
        ld a, 15
        out (0xA1), a
        xor a
        ld (0xE001), a
        ld a, 0xE0              ; display on, frame interrupt on
        out (0x99), a
        ld a, 0x81
        out (0x99), a
        im 1
loop:   ei
        halt                    ; the BIOS's interrupt handler acknowledges the VDP
        di
        ld a, 14
        out (0xA0), a
        in a, (0xA2)
        ld (0xE000), a
        ld hl, 0xE001
        inc (hl)
        ld a, (hl)
        and 15
        jr nz, loop
        ld a, (hl)
        and 16
        rrca
        rrca
        rrca
        rrca                    ; 1 when bit 4 of the count is set
        or 0x0E                 ; bit 7 of port C through the PPI's bit set/reset
        out (0xAB), a
        jr loop

        ds 0x8000 - $, 0xFF
