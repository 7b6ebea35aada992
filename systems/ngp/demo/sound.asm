; Vantile Neo Geo Pocket demo: the sound driver, run by the Z80 from the shared sound RAM
; (0x0000-0x0FFF). It plays a looping tune on tone channel 0 of the T6W28 at volume 2 on
; both sides. The tone period is written through the left port (0x4001), which drives
; the generators; a period p sounds at 96,000 / p Hz. Notes last about a quarter second,
; timed by a busy loop (3,072,000 T-states a second).

PSGRIGHT: equ 0x4000
PSGLEFT:  equ 0x4001

        org 0x0000
        di
        ld sp, 0x1000
        ld a, 0x92              ; channel 0 volume 2 (latch, register 1)
        ld (PSGLEFT), a
        ld (PSGRIGHT), a
        ld a, 0xBF              ; channels 1-3 silent
        ld (PSGLEFT), a
        ld (PSGRIGHT), a
        ld a, 0xDF
        ld (PSGLEFT), a
        ld (PSGRIGHT), a
        ld a, 0xFF
        ld (PSGLEFT), a
        ld (PSGRIGHT), a
restart:
        ld hl, notes
next:
        ld a, (hl)
        cp 0xFF
        jr z, restart
        ld (PSGLEFT), a         ; latch byte: low 4 bits of the period
        inc hl
        ld a, (hl)
        ld (PSGLEFT), a         ; data byte: high 6 bits
        inc hl
        ld de, 0x7000           ; about 0.24 s
wait:
        dec de
        ld a, d
        or e
        jr nz, wait
        jr next

; Each note: 0x80 | (period & 15), period >> 4. C5 183, E5 146, G5 122, A4 218, D5 163.
notes:
        db 0x80 | (183 & 15), 183 >> 4
        db 0x80 | (146 & 15), 146 >> 4
        db 0x80 | (122 & 15), 122 >> 4
        db 0x80 | (146 & 15), 146 >> 4
        db 0x80 | (218 & 15), 218 >> 4
        db 0x80 | (163 & 15), 163 >> 4
        db 0x80 | (146 & 15), 146 >> 4
        db 0x80 | (183 & 15), 183 >> 4
        db 0xFF
