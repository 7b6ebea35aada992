; Z80 side of the INT5 test: one write to 0xC000 raises the main processor's INT5.

        org 0x0000
        ld (0xC000), a
        halt
