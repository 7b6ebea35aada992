; Start-up for the Vantile demo: vectors, the jump past the header, a stack in work
; RAM, the processor's start value of A kept (0x11 on a Game Boy Color), then main.
        .module crt0
        .globl _main
        .globl _vblank
        .globl _boot_a
        .area _HEADER (ABS)
        .org 0x40
        jp _vblank
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xE000
        ld hl, #0xC000          ; variables start out zero
        ld bc, #0x0100
        ld e, a
2$:     xor a
        ld (hl+), a
        dec c
        jr nz, 2$
        dec b
        jr nz, 2$
        ld a, e
        ld (_boot_a), a
        call _main
1$:     halt
        jr 1$
        .area _HOME
        .area _CODE
        .area _DATA
        .area _BSS
