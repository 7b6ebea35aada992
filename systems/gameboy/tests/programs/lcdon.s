; The first line after the display is switched on. For d = 0..127 the program switches
; the display on, waits d NOPs and reads LY (table at 0xC000 + d), then does the same
; reading STAT (table at 0xC100 + d) and writing 0x91 to the cleared first OAM byte (what
; the byte holds afterwards at 0xC200 + d); the display goes off again after each access.
; Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
1$:     ldh a, (0x44)           ; display off only in vertical blank
        cp #144
        jr nz, 1$
        xor a
        ldh (0x40), a
        ld de, #0xC000          ; e = d
next:
        ld hl, #ly_read
        call sled_entry
        ld a, #0x91
        ldh (0x40), a
        jp (hl)
ly_done:
        ld (de), a
        inc d
        ld hl, #stat_read
        call sled_entry
        ld a, #0x91
        ldh (0x40), a
        jp (hl)
stat_done:
        ld (de), a
        inc d
        xor a                   ; OAM byte 0 cleared while the display is off
        ld (0xFE00), a
        ld hl, #oam_write
        call sled_entry
        ld bc, #0xFE00
        ld a, #0x91             ; also the byte written
        ldh (0x40), a
        jp (hl)
oam_done:
        ld (de), a
        dec d
        dec d
        inc e
        bit 7, e
        jr z, next
        ld b, b
2$:     jr 2$

; hl = hl - e: enter the sled e NOPs before its read.
sled_entry:
        ld a, l
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        ret

        .rept 128
        nop
        .endm
ly_read:
        ldh a, (0x44)
        ld b, a
        xor a
        ldh (0x40), a
        ld a, b
        jp ly_done

        .rept 128
        nop
        .endm
stat_read:
        ldh a, (0x41)
        ld b, a
        xor a
        ldh (0x40), a
        ld a, b
        jp stat_done

        .rept 128
        nop
        .endm
oam_write:
        ld (bc), a
        xor a
        ldh (0x40), a
        ld a, (0xFE00)
        jp oam_done
