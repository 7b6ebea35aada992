; The sound experiments of pcmcore.s at double speed: a machine cycle is one sound
; cycle, so the reads fall on both phases of the sound unit's half-rate clock.
        .include "pcmcore.s"
speed:
        ld a, #0x30             ; no joypad line selected for STOP
        ldh (0x00), a
        ld a, #0x01
        ldh (0x4D), a
        stop
        ld a, #0x20             ; DIV bit 5: divider bit 13
        ldh (0x80), a
        ld a, #0x02             ; 0x260 x 7 machine cycles
        ldh (0x81), a
        ld a, #0x60
        ldh (0x82), a
        ret
