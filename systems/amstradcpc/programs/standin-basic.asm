; Vantile's own stand-in for the CPC 6128's BASIC ROM (upper ROM 0). Its ready loop
; passes 0xC081, like the real one, collects a typed line from the keyboard matrix
; (one character for each new key press, with SHIFT) and on RETURN runs it. It knows
; two commands: RUN"name, which the disc ROM loads and starts, and |CPM, which boots
; a system disc. Anything else, or a command that fails, goes back to ready.
        org 0xC000
        ei
        jp ready

        ds 0xC081 - $, 0
ready:
        ld hl, LINEBUF
        ld (LINEPTR), hl
        ld (hl), 0
        ld a, 0xFF
        ld (LASTKEY), a
getKey:
        call readKey
        or a
        jr z, getKey
        cp 13
        jr z, enter
        cp 0x7F
        jr z, rubOut
        ld c, a
        ld hl, (LINEPTR)
        ld a, l
        cp LINEEND % 256
        jr z, getKey            ; the line is full
        ld (hl), c
        inc hl
        ld (hl), 0
        ld (LINEPTR), hl
        jr getKey
rubOut:
        ld hl, (LINEPTR)
        ld a, l
        cp LINEBUF % 256
        jr z, getKey
        dec hl
        ld (hl), 0
        ld (LINEPTR), hl
        jr getKey
enter:
        call execute
        jp ready

; A = the character of a key pressed since the last call, 0 for none.
readKey:
        call scanKeys
        ld hl, KEYLINES
        ld c, 0
rkLine:
        ld a, (hl)
        ld b, 8
rkBit:
        rrca
        jr nc, rkFound
        inc c
        djnz rkBit
        inc hl
        ld a, c
        cp 80
        jr nz, rkLine
        ld a, 0xFF              ; nothing down
        ld (LASTKEY), a
        xor a
        ret
rkFound:
        ld a, (LASTKEY)
        cp c
        ld a, 0
        ret z                   ; still the same key
        ld a, c
        ld (LASTKEY), a
        ld hl, plainKeys
        ld a, (SHIFTDOWN)
        or a
        jr z, rkTable
        ld hl, shiftedKeys
rkTable:
        ld b, 0
        add hl, bc
        ld a, (hl)
        ret

execute:
        ld hl, LINEBUF
        call skipSpaces
        ld de, wordRun
        call matchWord
        jr nz, notRun
        call skipSpaces
        ld a, (hl)
        cp 0x22
        ret nz
        inc hl
        ld ix, DOSRUN
        jp dosCall              ; HL: the name, up to a quote or the line's end
notRun:
        ld de, wordCPM
        call matchWord
        ret nz
        ld ix, DOSCPM
        jp dosCall

skipSpaces:
        ld a, (hl)
        cp 0x20
        ret nz
        inc hl
        jr skipSpaces

; Z, with HL past it, when the text at HL begins with the 0-terminated word at DE.
matchWord:
        push hl
mwLoop:
        ld a, (de)
        or a
        jr z, mwYes
        cp (hl)
        jr nz, mwNo
        inc hl
        inc de
        jr mwLoop
mwYes:
        pop de
        ret
mwNo:
        pop hl
        ret

wordRun: db "RUN", 0
wordCPM: db "|CPM", 0

; The character of each key (line x 8 + bit), without and with SHIFT.
plainKeys:
        db 0x00, 0x00, 0x00, 0x39, 0x36, 0x33, 0x0D, 0x2E   ; line 0
        db 0x00, 0x00, 0x37, 0x38, 0x35, 0x31, 0x32, 0x30   ; line 1
        db 0x00, 0x5B, 0x0D, 0x5D, 0x34, 0x00, 0x5C, 0x00   ; line 2
        db 0x5E, 0x2D, 0x40, 0x50, 0x3B, 0x3A, 0x2F, 0x2E   ; line 3
        db 0x30, 0x39, 0x4F, 0x49, 0x4C, 0x4B, 0x4D, 0x2C   ; line 4
        db 0x38, 0x37, 0x55, 0x59, 0x48, 0x4A, 0x4E, 0x20   ; line 5
        db 0x36, 0x35, 0x52, 0x54, 0x47, 0x46, 0x42, 0x56   ; line 6
        db 0x34, 0x33, 0x45, 0x57, 0x53, 0x44, 0x43, 0x58   ; line 7
        db 0x31, 0x32, 0x00, 0x51, 0x00, 0x41, 0x00, 0x5A   ; line 8
        db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F   ; line 9
shiftedKeys:
        db 0x00, 0x00, 0x00, 0x39, 0x36, 0x33, 0x0D, 0x2E   ; line 0
        db 0x00, 0x00, 0x37, 0x38, 0x35, 0x31, 0x32, 0x30   ; line 1
        db 0x00, 0x7B, 0x0D, 0x7D, 0x34, 0x00, 0x60, 0x00   ; line 2
        db 0x00, 0x3D, 0x7C, 0x50, 0x2B, 0x2A, 0x3F, 0x3E   ; line 3
        db 0x5F, 0x29, 0x4F, 0x49, 0x4C, 0x4B, 0x4D, 0x3C   ; line 4
        db 0x28, 0x27, 0x55, 0x59, 0x48, 0x4A, 0x4E, 0x20   ; line 5
        db 0x26, 0x25, 0x52, 0x54, 0x47, 0x46, 0x42, 0x56   ; line 6
        db 0x24, 0x23, 0x45, 0x57, 0x53, 0x44, 0x43, 0x58   ; line 7
        db 0x21, 0x22, 0x00, 0x51, 0x00, 0x41, 0x00, 0x5A   ; line 8
        db 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F   ; line 9

        ds 0x10000 - $, 0
