; The display's phase as the start-up program hands over. From the first instruction at
; 0x100 the program waits n NOPs (0 to 3) and then reads the register 0xFF00 + r (r the
; byte at 0x0200: 0x41 STAT, 0x44 LY, 0x0F IF) every 4 M-cycles, 1,024 times, into
; 0xC000-0xC3FF. A test sets r and n, jumping into the sled at 0x0204 - n (the JP's
; operand at 0x0158). Counted from the M-cycle of the opcode fetch at 0x100 (0), read i
; comes in M-cycle 4 i + n + 18. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop                     ; 1
        jp start                ; 4
        .org 0x150
start:
        ld a, (0x0200)          ; 4
        ld c, a                 ; 1
        ld hl, #0xC000          ; 3
        jp reads                ; 4 (patched to reads - n)
        .org 0x0200
        .db 0x41
        nop
        nop
        nop
reads:
        .rept 1024
        ldh a, (c)              ; 2, read in the second
        ld (hl+), a             ; 2
        .endm
        ld b, b
1$:     jr 1$
