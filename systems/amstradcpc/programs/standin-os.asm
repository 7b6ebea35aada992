; Vantile's own stand-in for the CPC 6128's OS ROM (lower ROM). It sets up the 6845
; for the usual 50 Hz picture, the palette, a clear screen, the stack and interrupt
; mode 1, pages in BASIC as the upper ROM and enters it. It also keeps the routines
; BASIC shares: the keyboard scan through the PPI and the AY's port A, and the far
; call into the disc ROM (upper ROM 7).

; RAM used by the stand-in firmware (under the screen, above where programs go).
KEYLINES:   equ 0xBF00     ; ten keyboard lines, 0 = pressed
SHIFTDOWN:  equ 0xBF0A     ; non-zero while SHIFT is held
LASTKEY:    equ 0xBF0B     ; matrix code of the key seen last, 0xFF for none
LINEPTR:    equ 0xBF0C     ; next free byte of the typed line
LINEBUF:    equ 0xBF10     ; the typed line, 0-terminated
LINEEND:    equ 0xBF5F
STACKTOP:   equ 0xC000

; The disc ROM's entries (its jump block).
DOSRUN:     equ 0xC006     ; HL = name: loads and starts the file, returns on failure
DOSCPM:     equ 0xC009     ; boots the system disc, returns on failure

        org 0
        di
        ld sp, STACKTOP
        im 1
        jp init

        ds 0x38 - $, 0
        ei                      ; the 300 Hz interrupt: nothing to do
        ret

; Calls the disc ROM routine at IX with upper ROM 7 paged in, then BASIC again.
dosCall:
        ld bc, 0xDF07
        out (c), c
        call jumpIX
        ld bc, 0xDF00
        out (c), c
        ret
jumpIX: jp (ix)

; Reads the ten keyboard lines into KEYLINES; SHIFT goes to SHIFTDOWN and is masked
; out of line 2 together with CONTROL.
scanKeys:
        ld hl, KEYLINES
        ld bc, 0xF782           ; port A output
        out (c), c
        ld bc, 0xF40E           ; PPI port A: AY register 14
        out (c), c
        ld bc, 0xF6C0           ; latch the register number
        out (c), c
        ld bc, 0xF600
        out (c), c
        ld bc, 0xF792           ; port A input
        out (c), c
        ld e, 0x40              ; PSG read, keyboard line 0
scanLine:
        ld b, 0xF6
        out (c), e
        ld b, 0xF4
        in a, (c)
        ld (hl), a
        inc hl
        inc e
        ld a, e
        cp 0x4A
        jr nz, scanLine
        ld bc, 0xF782           ; port A output again
        out (c), c
        ld bc, 0xF600
        out (c), c
        ld a, (KEYLINES + 2)
        cpl
        and 0x20
        ld (SHIFTDOWN), a
        ld a, (KEYLINES + 2)
        or 0xA0
        ld (KEYLINES + 2), a
        ret

init:
        ld hl, crtcValues       ; the 6845: 40 x 25 characters of 8 lines
        ld bc, 0xBC00
crtcLoop:
        out (c), c
        ld a, (hl)
        inc b
        out (c), a
        dec b
        inc hl
        inc c
        ld a, c
        cp 16
        jr nz, crtcLoop
        ld hl, inks             ; pens 0-3 and the border
        ld bc, 0x7F00
inkLoop:
        out (c), c
        ld a, (hl)
        out (c), a
        inc hl
        inc c
        ld a, c
        cp 4
        jr nz, inkLoop
        ld c, 0x10
        out (c), c
        ld a, (inks)
        out (c), a
        ld bc, 0x7F89           ; mode 1, upper ROM off: LDIR reads what it copies,
        out (c), c              ; and with the ROM in it would read the ROM's bytes
        ld hl, 0xC000           ; a clear screen
        ld de, 0xC001
        ld bc, 0x3FFF
        ld (hl), 0
        ldir
        ld bc, 0xF782           ; PPI: port A out, B in, C out
        out (c), c
        ld bc, 0xDF00           ; upper ROM 0: BASIC
        out (c), c
        ld bc, 0x7F81           ; mode 1, both ROMs paged in
        out (c), c
        jp 0xC000

crtcValues:
        db 63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0
inks:   db 0x44, 0x4A, 0x53, 0x4C   ; blue, bright yellow, bright cyan, bright red

        ds 0x4000 - $, 0
