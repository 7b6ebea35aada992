; The sound experiments of pcmcore.s at normal speed: a machine cycle is 2 sound cycles.
        .include "pcmcore.s"
speed:
        ld a, #0x10             ; DIV bit 4: divider bit 12
        ldh (0x80), a
        ld a, #0x01             ; 0x130 x 7 machine cycles
        ldh (0x81), a
        ld a, #0x30
        ldh (0x82), a
        ret
