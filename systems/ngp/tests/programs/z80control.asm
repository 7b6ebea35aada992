; Z80 side of the machine tests, loaded into the shared sound RAM. Start-up marks 0x0100
; with 0x5A; each NMI adds one to 0x0101; each maskable interrupt (IM 1) adds one to
; 0x0102 and acknowledges with a port write, which lowers the request.

        org 0x0000
        ld sp, 0x1000
        ld a, 0x5A
        ld (0x0100), a
        im 1
        ei
idle:   jr idle

        ds 0x38 - $, 0x00
irq:    ld hl, 0x0102
        inc (hl)
        out (0x00), a
        ei
        reti

        ds 0x66 - $, 0x00
nmi:    ld hl, 0x0101
        inc (hl)
        retn
