; ColecoVision test cartridge, for the test BIOS. The NMI counts frames; the main loop
; reads pad 1 as joystick and as keypad; the NMI shows the keypad code as the backdrop colour.
; Variants: MEGACART reads 0xFFC2 to switch the upper 16 KiB to bank 2 and keeps the
; bank's first byte; SGM maps the Super Game Module's RAM over the BIOS and plays a tone
; on its AY, the others play 440 Hz on the SN76489.

VDPDATA: equ 0xBE
VDPCTRL: equ 0xBF

frames:   equ 0x7000
joystick: equ 0x7001
keypad:   equ 0x7002
bankByte: equ 0x7003
sgmCheck: equ 0x7004

        org 0x8000
        db 0x55, 0xAA
        dw 0, 0, 0, 0
        dw start
        ret
        nop
        nop
        ret
        nop
        nop
        ret
        nop
        nop
        ret
        nop
        nop
        ret
        nop
        nop
        ret
        nop
        nop
        ei
        reti
        jp nmi

nmi:    push af
        push hl
        in a, (VDPCTRL)
        ld a, (keypad)          ; the keypad code as the backdrop colour
        and 0x0F
        out (VDPCTRL), a
        ld a, 0x87
        out (VDPCTRL), a
        ld hl, frames
        inc (hl)
        pop hl
        pop af
        retn

vdpRegs: db 0x00, 0x80, 0x80, 0x81, 0x0E, 0x82, 0x80, 0x83, 0x00, 0x84, 0x76, 0x85, 0x03, 0x86, 0x01, 0x87
vdpRegsEnd:

start:
 if SGM
        ld a, 1
        out (0x53), a           ; upper RAM at 0x2000-0x7FFF
        ld a, 0x0D
        out (0x7F), a           ; lower RAM over the BIOS
        ld a, 0xC3              ; the NMI vector, now in RAM: jp 0x8021
        ld (0x0066), a
        ld hl, 0x8021
        ld (0x0067), hl
        ld a, 0x5A
        ld (0x0100), a
        ld a, (0x0100)
        ld (sgmCheck), a
 endif
        ld sp, 0x7400
        xor a
        ld (frames), a
 if MEGACART
        ld a, (0xFFC2)
        ld a, (0xC000)
        ld (bankByte), a
 endif
        ld hl, vdpRegs
        ld b, vdpRegsEnd - vdpRegs
        ld c, VDPCTRL
        otir

        ; tile 1 checker at 0x0008, colour group 0 at 0x2000 = white on dark blue
        ld a, 0x08
        out (VDPCTRL), a
        ld a, 0x40
        out (VDPCTRL), a
        ld b, 4
checker:
        ld a, 0xCC
        out (VDPDATA), a
        ld a, 0x33
        out (VDPDATA), a
        djnz checker
        xor a
        out (VDPCTRL), a
        ld a, 0x60
        out (VDPCTRL), a
        ld a, 0xF4
        out (VDPDATA), a

        ; name table at 0x3800: tile 1 on even columns
        xor a
        out (VDPCTRL), a
        ld a, 0x78
        out (VDPCTRL), a
        ld bc, 768
names:  ld a, c
        and 1
        out (VDPDATA), a
        dec bc
        ld a, b
        or c
        jr nz, names
        ld a, 0xD0              ; no sprites
        ld hl, 0x3B00
        ld c, VDPCTRL
        out (c), l
        ld a, h
        or 0x40
        out (c), a
        ld a, 0xD0
        out (VDPDATA), a

        ld a, 0x9F              ; all four SN76489 channels quiet
        out (0xFF), a
        ld a, 0xBF
        out (0xFF), a
        ld a, 0xDF
        out (0xFF), a
        ld a, 0xFF
        out (0xFF), a
 if SGM
        xor a                   ; AY tone A, period 127, full volume
        out (0x50), a
        ld a, 127
        out (0x51), a
        ld a, 1
        out (0x50), a
        xor a
        out (0x51), a
        ld a, 7
        out (0x50), a
        ld a, 0x3E
        out (0x51), a
        ld a, 8
        out (0x50), a
        ld a, 15
        out (0x51), a
 else
        ld a, 0x8E              ; 440 Hz on channel 0
        out (0xFF), a
        ld a, 0x0F
        out (0xFF), a
        ld a, 0x90
        out (0xFF), a
 endif

        ld a, 0xE0              ; display and interrupt on
        out (VDPCTRL), a
        ld a, 0x81
        out (VDPCTRL), a

loop:   out (0xC0), a           ; joystick mode
        in a, (0xFC)
        ld (joystick), a
        out (0x80), a           ; keypad mode
        in a, (0xFC)
        ld (keypad), a
        jr loop
