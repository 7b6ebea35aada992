; The first half of the project's own stand-in for the 128K ROM (the editor ROM,
; 16 KiB): it shows a menu and waits for ENTER inside 0x3680-0x368F with interrupts
; on, then pages the 48K half (zx48.asm) in, which loads the tape's first file.

        include "sysvars.asm"

        org 0x0000
reset:  di
        jp start

        ds 0x0038 - $, 0xFF
int38:  push af
        push bc
        push de
        push hl
        ld hl, (FRAMES)
        inc hl
        ld (FRAMES), hl
        call keyscan
        pop hl
        pop de
        pop bc
        pop af
        ei
        ret

        ds 0x0066 - $, 0xFF
nmi66:  retn

        include "keyscan.asm"
        include "print.asm"

start:  ld sp, STACKTOP
        ld bc, 0x7FFD
        xor a
        out (c), a              ; this ROM, RAM bank 0, screen in bank 5
        call clearscreen
        xor a
        ld (FLAGS), a
        ld a, NOKEY
        ld (KSTATE), a
        ld b, 2
        ld c, 4
        call celladdr
        ld hl, title
        call puts
        ld b, 5
        ld c, 4
        call celladdr
        ld hl, entry
        call puts
        im 1
        jp menuwait

title:  defb "VANTILE 128K STAND-IN ROM", 0
entry:  defb "ENTER: TAPE LOADER", 0

        include "font.asm"

        ds 0x3680 - $, 0xFF
menuwait:
        ei
mw1:    ld hl, FLAGS
        bit 5, (hl)
        jr z, mw1
        res 5, (hl)
        ld a, (LASTK)
        cp ENTERKEY
        jr nz, mw1
        jp tapeloader

        ds 0x3FF0 - $, 0xFF
; Pages the 48K half in; it goes on at 0x3FF7.
tapeloader:
        ld bc, 0x7FFD
        ld a, 0x10
        out (c), a

        ds 0x4000 - $, 0xFF
