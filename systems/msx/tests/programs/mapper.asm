; MSX test cartridge for one bank scheme (chosen by the including file): its own bank
; writes are what make the mapper guess pick that scheme. Page 2 is switched to the
; cartridge's slot, a bank is selected there and the first byte of 0x8000 (each bank
; starts with 0xB0 + its 8 KB bank number) is kept at 0xE010. The SCC build also plays
; 880 Hz on the SCC and 440 Hz on the PSG.

        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        in a, (0xA8)            ; page 2 on the slot of page 1
        ld b, a
        and 0x0C
        add a, a
        add a, a
        ld c, a
        ld a, b
        and 0xCF
        or c
        out (0xA8), a
 if KONAMI
        ld a, 5
        ld (0x8000), a
        ld (0xA000), a
        ld (0x6000), a
 endif
 if SCC
        xor a
        ld (0x5000), a
        ld a, 1
        ld (0x7000), a
        ld a, 3
        ld (0xB000), a
        ld a, 5
        ld (0x9000), a
        ld a, (0x8000)
        ld (0xE010), a
        ld a, 0x3F              ; the SCC appears at 0x9800
        ld (0x9000), a
        ld hl, 0x9800           ; waveform 1: 16 high, 16 low samples
        ld b, 32
wave:   ld a, b
        cp 17
        ld a, 0x7F
        jr nc, high
        ld a, 0x80
high:   ld (hl), a
        inc hl
        djnz wave
        ld a, 126               ; period 126: 880 Hz
        ld (0x9880), a
        xor a
        ld (0x9881), a
        ld a, 15
        ld (0x988A), a
        ld a, 1
        ld (0x988F), a
        ld a, 7                 ; PSG tone A 440 Hz
        out (0xA0), a
        ld a, 0xBE
        out (0xA1), a
        xor a
        out (0xA0), a
        ld a, 254
        out (0xA1), a
        ld a, 1
        out (0xA0), a
        xor a
        out (0xA1), a
        ld a, 8
        out (0xA0), a
        ld a, 15
        out (0xA1), a
        jr done
 endif
 if ASCII8
        ld a, 5
        ld (0x7000), a
        ld (0x6800), a
        ld (0x7800), a
 endif
 if ASCII16
        ld a, 2
        ld (0x7000), a
        ld (0x77FF), a
 endif
        ld a, (0x8000)
        ld (0xE010), a
done:   im 1
loop:   ei
        halt
        jr loop
