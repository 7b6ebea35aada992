; The sound experiments that pcm.s (normal speed) and pcmfast.s (double speed) run on
; the Color model, each reading PCM12, PCM34, NR52 or wave RAM at chosen cycles. For
; each experiment k and d = 0..63 the program resets the sound unit, sets a channel up,
; makes the experiment's register write (the event) and reads the experiment's register
; d + 3 machine cycles after it: the write is followed by JP (HL) into a sled of NOPs
; that ends in LD A,(C). The answer is stored at 0xC000 + 64 k + d.
; Experiment 11 instead steps the frame sequencer by DIV writes and stores the square's
; volume after each of 9 at 0xC000 + 704 + n. Ends on LD B,B.
        .area _HEADER (ABS)
        .org 0x100
        nop
        jp start
        .org 0x150
start:
        di
        ld sp, #0xDFFF
        call speed              ; pcm.s or pcmfast.s
        ld hl, #0xC000
        ld de, #experiments
next_experiment:
        ld a, (de)
        ld c, a
        inc de
        ld a, (de)
        ld b, a
        inc de
        or c
        jp z, sequencer
        push de
        xor a                   ; d
1$:     push af
        push hl
        push bc
        call run_one            ; (bc) with d in a; the answer in a
        pop bc
        pop hl
        ld (hl+), a
        pop af
        inc a
        cp #64
        jr nz, 1$
        pop de
        jr next_experiment

run_one:
        ld e, a
        push bc                 ; the experiment's routine, entered by RET
        ret

; Resets the sound unit with the divider just cleared: no frame-sequencer event comes
; for 2048 machine cycles, and the sequencer starts from step 0.
reset:
        xor a
        ldh (0x26), a
        ldh (0x04), a
        ld a, #0x80
        ldh (0x26), a
        ld a, #0xFF
        ldh (0x25), a
        ld a, #0x77
        ldh (0x24), a
        ret

; hl = the sled entry d (in e) NOPs before its end, with the return address for the
; sled's RET pushed under our own.
aim:
        pop bc
        ld hl, #back
        push hl
        ld hl, #sled_end
        ld a, l
        sub e
        ld l, a
        ld a, h
        sbc #0
        ld h, a
        push bc
        ret

wait:                           ; b x 4 + some machine cycles
1$:     dec b
        jr nz, 1$
        ret

; 0: square 1 triggered from off: duty 3, frequency 0x7F0, volume 15.
e_trigger:
        call reset
        ld a, #0xC0
        ldh (0x11), a
        ld a, #0xF0
        ldh (0x12), a
        ldh (0x13), a
        call aim
        ld a, #0x87
        ld c, #0x76
        ldh (0x14), a
        jp (hl)

; 1: square 2 at 0x7FC (a duty step every 8 sound cycles), duty 3, triggered again
; while it plays, 148 machine cycles after its first trigger.
e_retrigger:
        call reset
        ld a, #0xC0
        ldh (0x16), a
        ld a, #0xF0
        ldh (0x17), a
        ld a, #0xFC
        ldh (0x18), a
        ld a, #0x87
        ldh (0x19), a
        ld b, #24
        call wait
        call aim
        ld a, #0x87
        ld c, #0x76
        ldh (0x19), a
        jp (hl)

; 10: exactly as 0, with the trigger one machine cycle later.
e_trigger_late:
        call reset
        ld a, #0xC0
        ldh (0x11), a
        ld a, #0xF0
        ldh (0x12), a
        ldh (0x13), a
        call aim
        ld a, #0x87
        ld c, #0x76
        nop
        ldh (0x14), a
        jp (hl)

; 2: square 1 at 0x7F8 (a duty step every 16 sound cycles), duty 2, gets frequency
; 0x7F4 (every 24) by NR13 7 machine cycles after its trigger, before its first step.
e_frequency:
        call reset
        ld a, #0x80
        ldh (0x11), a
        ld a, #0xF0
        ldh (0x12), a
        ld a, #0xF8
        ldh (0x13), a
        call aim
        ld a, #0x87
        ldh (0x14), a
        ld a, #0xF4
        ld c, #0x76
        ldh (0x13), a
        jp (hl)

; 3: square 1 triggered with a sweep whose first calculation overflows (0x700 + 0x380):
; NR52 shows the channel go off.
e_sweep:
        call reset
        ld a, #0x11
        ldh (0x10), a
        ld a, #0xF0
        ldh (0x12), a
        xor a
        ldh (0x13), a
        call aim
        ld a, #0x87
        ld c, #0x26
        ldh (0x14), a
        jp (hl)

; 4: noise at its fastest (NR43 0x00), triggered: the 15-bit LFSR's output.
e_lfsr15:
        call reset
        ld a, #0xF0
        ldh (0x21), a
        xor a
        ldh (0x22), a
        call aim
        ld a, #0x80
        ld c, #0x77
        ldh (0x23), a
        jp (hl)

; 5: the same with the 7-bit LFSR (NR43 0x08) and the prescaler's divisor 1 (0x09).
e_lfsr7:
        call reset
        ld a, #0xF0
        ldh (0x21), a
        ld a, #0x09
        ldh (0x22), a
        call aim
        ld a, #0x80
        ld c, #0x77
        ldh (0x23), a
        jp (hl)

; Wave RAM 00 11 22 ... FF, full volume, frequency 0x7F8; a sample every 8 sound cycles.
wave_setup:
        call reset
        ld hl, #0xFF30
        xor a
1$:     ld (hl+), a
        add a, #0x11
        jr nc, 1$
        ld a, #0x80
        ldh (0x1A), a
        ld a, #0x20
        ldh (0x1C), a
        ld a, #0xF8
        ldh (0x1D), a
        ret

; 6: wave RAM read while channel 3 plays, from its trigger on.
e_waveram:
        call wave_setup
        call aim
        ld a, #0x87
        ld c, #0x30
        ldh (0x1E), a
        jp (hl)

; 7: channel 3's output (PCM34) after it is triggered again while it plays, 76
; machine cycles after its first trigger: its first sample is the high nibble of the
; byte it holds, not of byte 0.
e_wave:
        call wave_setup
        ld a, #0x87
        ldh (0x1E), a
        ld b, #6
        call wait
        call aim
        ld a, #0x87
        ld c, #0x77
        ldh (0x1E), a
        jp (hl)

; Square 2 playing at volume 5 (NR22 0x58: increase, period 0), duty 3, 0x7F0; the event
; rewrites NR22 86 machine cycles after the trigger.
zombie_setup:
        call reset
        ld a, #0xC0
        ldh (0x16), a
        ld a, #0x58
        ldh (0x17), a
        ld a, #0xF0
        ldh (0x18), a
        ld a, #0x87
        ldh (0x19), a
        ld b, #9
        jp wait

; 8: NR22 written 0x58 again: one step up.
e_zombie_step:
        call zombie_setup
        call aim
        ld a, #0x58
        ld c, #0x76
        ldh (0x17), a
        jp (hl)

; 9: NR22 written 0x50 (decrease): the volume mirrors to 16 - 5.
e_zombie_mirror:
        call zombie_setup
        call aim
        ld a, #0x50
        ld c, #0x76
        ldh (0x17), a
        jp (hl)

experiments:
        .dw e_trigger, e_retrigger, e_frequency, e_sweep, e_lfsr15, e_lfsr7, e_waveram, e_wave
        .dw e_zombie_step, e_zombie_mirror, e_trigger_late, 0

; 11: square 2 at frequency 0 (a duty step every 2048 machine cycles), duty 3, volume 15
; decreasing with period 1; once its output is high, 9 DIV writes each made while the
; sequencer's divider bit is set (so each is a frame-sequencer step), the volume read
; after each. `speed` leaves that bit's DIV mask at 0xFF80 and the wait at 0xFF81-2.
sequencer:
        push hl
        call reset
        ld a, #0xC0
        ldh (0x16), a
        ld a, #0xF1
        ldh (0x17), a
        xor a
        ldh (0x18), a
        ld a, #0x80
        ldh (0x19), a
        ldh a, (0x81)           ; past the first duty step
        ld h, a
        ldh a, (0x82)
        ld l, a
1$:     dec hl
        ld a, h
        or l
        jr nz, 1$
        pop hl
        ldh a, (0x80)
        ld d, a
        ld e, #9
2$:     ldh a, (0x04)           ; wait for the sequencer's bit
        and d
        jr z, 2$
        xor a
        ldh (0x04), a           ; the falling edge: a sequencer step
        ldh a, (0x76)
        swap a
        and #0x0F
        ld (hl+), a
        dec e
        jr nz, 2$
        ld b, b
3$:     jr 3$

        .rept 128
        nop
        .endm
sled_end:
        ldh a, (c)
        ret
back:
        ret
