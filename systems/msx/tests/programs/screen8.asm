; An MSX2 Konami 8 KB cartridge that shows a SCREEN 8 (Graphic 7) picture kept in two
; of its banks: 32 lines of green (bank 5) over 32 lines of red (bank 6). Its bank
; writes go through HL as compiled C code makes them, including the page at 0x6000
; its code runs beside: a scheme that switches 0x4000 there instead loses the code.
        org 0x4000
        db "AB"
        dw init
        dw 0, 0, 0, 0, 0, 0

init:   di
        ld sp, 0xF000
        in a, (0xA8)            ; page 2 on the slot of page 1
        ld b, a
        and 0x0C
        add a, a
        add a, a
        ld c, a
        ld a, b
        and 0xCF
        or c
        out (0xA8), a
        ld a, 1
        ld hl, 0x6000
        ld (hl), a
        ld a, 5
        ld hl, 0x8000
        ld (hl), a
        ld a, 6
        ld hl, 0xA000
        ld (hl), a
        ld hl, regs
        ld b, 7
setreg: ld a, (hl)
        out (0x99), a
        inc hl
        ld a, (hl)
        or 0x80
        out (0x99), a
        inc hl
        djnz setreg
        xor a                   ; VRAM address 0
        out (0x99), a
        ld a, 0x40
        out (0x99), a
        ld hl, 0x8000           ; the 16 KB of both banks
        ld de, 0x4000
copy:   ld a, (hl)
        out (0x98), a
        inc hl
        dec de
        ld a, d
        or e
        jr nz, copy
        im 1
loop:   ei
        halt
        jr loop

regs:   db 0x0E, 0              ; Graphic 7
        db 0x40, 1              ; display on, no interrupt
        db 0x1F, 2              ; picture at 0
        db 0x00, 7              ; backdrop 0
        db 0x0A, 8              ; 64 KB VRAM, no sprites
        db 0x80, 9              ; 212 lines, 60 Hz
        db 0x00, 14             ; VRAM address bits 14-16
        ds 0x6000 - $, 0xFF
        ds 4 * 0x2000, 0xFF     ; banks 1-4
        ds 0x2000, 0xE0         ; bank 5: green (GGGRRRBB)
        ds 0x2000, 0x1C         ; bank 6: red
        ds 9 * 0x2000, 0xFF     ; banks 7-15
