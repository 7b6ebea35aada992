; DI, HALT, HALT run from video RAM: the first HALT waits for line 3's object-scan
; request (STAT 0x20; interrupts disabled, so nothing is dispatched), the second finds
; that request still pending and goes on at once (the HALT bug runs the NOP after it
; twice), and a sled of NOPs follows in video RAM. Once the display locks video RAM for
; drawing, the fetch reads 0xFF: RST 0x38, whose handler stores the address after the
; byte read as 0xFF at 0xFF90-0xFF91 (low byte first) and LY at 0xFF92. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x38
        pop hl
        ld a, l
        ldh (0x90), a
        ld a, h
        ldh (0x91), a
        ldh a, (0x44)
        ldh (0x92), a
        ld b, b
1$:     jr 1$
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
2$:     ldh a, (0x44)           ; display off in vertical blank
        cp #144
        jr nz, 2$
        xor a
        ldh (0x40), a
        ld hl, #0x8000          ; DI, HALT, HALT, then NOPs to 0x80FF
        ld (hl), #0xF3
        inc l
        ld (hl), #0x76
        inc l
        ld (hl), #0x76
        inc l
        xor a
3$:     ld (hl+), a
        bit 0, h
        jr z, 3$
        ld a, #0x20
        ldh (0x41), a           ; the object-scan source
        ld a, #0x02
        ldh (0xFF), a           ; IE: STAT
        ld a, #0x91
        ldh (0x40), a           ; display on
4$:     ldh a, (0x44)
        cp #2
        jr nz, 4$
5$:     ldh a, (0x41)           ; line 2's horizontal blank
        and #3
        jr nz, 5$
        xor a
        ldh (0x0F), a
        jp 0x8000
