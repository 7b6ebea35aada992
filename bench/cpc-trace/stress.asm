; Video stress for the CPC and the Plus: random ink, border, mode, CRTC, screen,
; ASIC and AY writes and VSYNC reads at random times in the line. Bytes 2-3: seed;
; byte 5: flags (bit 0 interrupts on, bit 1 Plus register page writes). Assembled by
; bench/cpc-equality.sh with z80asm; bench/cpc-trace/CPCFrameTrace.cpp loads it.
        org 0x8000
start:  di
        ld de, 0x1234
        ld a, 0
        ld (flags), a
        ld sp, 0xBFF0
        im 1
        ld bc, 0x7F8D
        out (c), c
        bit 0, a
        jr z, loop
        ei
loop:   call rand
        and 7
        inc a
        ld b, a
dly:    djnz dly
        call rand
        and 7
        add a, a
        ld l, a
        ld h, table / 256
        ld a, (hl)
        inc l
        ld h, (hl)
        ld l, a
        jp (hl)

rand:   srl d
        rr e
        jr nc, rnd1
        ld a, d
        xor 0xB4
        ld d, a
rnd1:   ld a, e
        xor d
        ret

ink:    call rand
        and 15
        ld bc, 0x7F00
        out (c), a
        call rand
        and 31
        or 0x40
        out (c), a
        jp loop

border: ld bc, 0x7F10
        out (c), c
        call rand
        and 31
        or 0x40
        out (c), a
        jp loop

mode:   call rand
        and 0x13
        or 0x8C
        ld bc, 0x7F00
        out (c), a
        jp loop

crtc:   call rand
        and 15
        ld l, a
        add a, l
        add a, l
        ld l, a
        ld h, crtcs / 256
        ld a, (hl)
        ld bc, 0xBC00
        out (c), a
        inc l
        call rand
        and (hl)
        inc l
        add a, (hl)
        inc b
        out (c), a
        jp loop

screen: call rand
        or 0xC0
        ld h, a
        call rand
        ld l, a
        ld b, 8
scr1:   call rand
        ld (hl), a
        inc l
        djnz scr1
        jp loop

asic:   ld a, (flags)
        bit 1, a
        jr z, ink
        call rand
        and 7
        ld l, a
        add a, a
        add a, l
        ld l, a
        ld h, asics / 256
        ld b, (hl)
        inc l
        call rand
        and (hl)
        inc l
        add a, (hl)
        ld l, a
        ld h, b
        call rand
        ld (hl), a
        jp loop

wait:   call rand
        ld b, a
wt1:    djnz wt1
        ld b, 0xF5          ; PPI port B: VSYNC, folded into a byte of RAM
        in a, (c)
        ld hl, vsyncs
        xor (hl)
        rlca
        ld (hl), a
        ld a, (flags)
        bit 0, a
        jp z, loop
        halt
        jp loop

sound:  call rand
        and 15
        ld bc, 0xF400
        out (c), a
        ld bc, 0xF6C0
        out (c), c
        ld bc, 0xF600
        out (c), c
        call rand
        ld bc, 0xF400
        out (c), a
        ld bc, 0xF680
        out (c), c
        ld bc, 0xF600
        out (c), c
        jp loop

flags:  defb 0
vsyncs: defb 0

        defs 0x8200 - $
table:  defw ink, border, mode, crtc, screen, asic, wait, sound

        defs 0x8300 - $
; register, mask, base
crtcs:  defb 0, 7, 60
        defb 1, 15, 32
        defb 2, 15, 40
        defb 3, 0xFF, 0
        defb 4, 3, 37
        defb 5, 7, 0
        defb 6, 15, 18
        defb 7, 7, 28
        defb 9, 1, 6
        defb 12, 0x33, 0
        defb 13, 0xFF, 0
        defb 1, 7, 40
        defb 2, 3, 46
        defb 3, 0x0F, 0x80
        defb 7, 3, 30
        defb 6, 7, 25

        defs 0x8400 - $
; high byte, mask, low base (Plus register page)
asics:  defb 0x64, 0x3F, 0x00   ; palette
        defb 0x68, 0x00, 0x04   ; soft scroll
        defb 0x68, 0x00, 0x00   ; raster interrupt line
        defb 0x60, 0x7F, 0x00   ; sprite positions and magnification
        defb 0x40, 0xFF, 0x00   ; sprite 0 pixels
        defb 0x41, 0xFF, 0x00   ; sprite 1 pixels
        defb 0x68, 0x03, 0x01   ; split line and address
        defb 0x64, 0x21, 0x00   ; palette
