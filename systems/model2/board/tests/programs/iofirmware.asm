; The project's own stand-in for the first-generation I/O board's firmware, shared by both
; kinds (iofirmware1.asm and iofirmware2.asm set GUNBOARD before including this file).
;
; Dual-port RAM as this firmware lays it out for the i960:
;   0x000-0x002  input ports        0x003-0x006  A/D channels 0-3
;   0x007        pass counter        0x010        CTC interrupts seen (gun board)
;   0x011-0x019  FPGA registers 0-8 (gun board)
;   0x100        mailbox command: 1 read EEPROM word [0x101] into 0x102 (high), 0x103 (low);
;                2 write 0x102/0x103 into word [0x101]; cleared when done
;   0x104        commands done (counts up)

REGS:    equ 0x8000
CMD:     equ REGS + 9
SOUT:    equ REGS + 10
DPREAD:  equ REGS + 12

        if GUNBOARD
RAM:     equ 0xE000
STACK:   equ 0xFFF0
ADC:     equ 0x8200
EEPORT:  equ REGS + 5
EECS:    equ 0x10
EECLK:   equ 0x20
EEDI:    equ 0x40
EEDO:    equ 0x8040
CONFIG:  equ 0x07            ; ports 0-2 read the cabinet
        else
RAM:     equ 0x4000
STACK:   equ 0x6000
ADC:     equ 0xC000
EEPORT:  equ REGS + 0
EECS:    equ 0x40
EECLK:   equ 0x80
EEDI:    equ 0x20
EEDO:    equ REGS + 6
CONFIG:  equ 0x4E            ; ports 1-3 the cabinet, port 6 the EEPROM's data out
        endif

passes:  equ RAM
ticks:   equ RAM + 1

        org 0
        di
        ld sp, STACK
        ld a, CONFIG
        ld (REGS + 8), a
        xor a
        ld (passes), a
        ld (ticks), a
        if GUNBOARD
        call fpgainit
        call ctcinit
        endif
        jp main

main:
        ; inputs: three port bytes into 0x000-0x002
        if GUNBOARD
        ld a, (REGS + 0)
        else
        ld a, (REGS + 1)
        endif
        ld (SOUT), a
        ld a, 0x70
        ld (CMD), a
        if GUNBOARD
        ld a, (REGS + 1)
        else
        ld a, (REGS + 2)
        endif
        ld (SOUT), a
        ld a, 0x71
        ld (CMD), a
        if GUNBOARD
        ld a, (REGS + 2)
        else
        ld a, (REGS + 3)
        endif
        ld (SOUT), a
        ld a, 0x72
        ld (CMD), a

        ; the four A/D channels into 0x003-0x006
        ld b, 0
adcloop:
        ld hl, ADC
        ld l, b
        ld (hl), a              ; any write starts a conversion
        call adcread
        ld (SOUT), a
        ld a, 0x73
        add a, b
        ld (CMD), a
        inc b
        ld a, b
        cp 4
        jr nz, adcloop

        ; the pass counter
        ld a, (passes)
        inc a
        ld (passes), a
        ld (SOUT), a
        ld a, 0x77
        ld (CMD), a

        if GUNBOARD
        ld hl, 0x010
        ld a, (ticks)
        call dpwrite
        ld hl, 0x8100
        ld de, 0x011
gunloop:
        ld a, (hl)
        push hl
        ex de, hl
        call dpwrite
        ex de, hl
        pop hl
        inc de
        inc l
        ld a, l
        cp 9
        jr nz, gunloop
        endif

        call mailbox
        jp main

; Eight reads of the converter, most significant bit first, into A.
adcread:
        ld c, 0
        ld e, 8
adcbit:
        ld a, (hl)
        rra
        rl c
        dec e
        jr nz, adcbit
        ld a, c
        ret

; A = dual-port byte at HL
dpread:
        ld a, l
        ld (SOUT), a
        xor a
        ld (CMD), a
        ld a, h
        ld (SOUT), a
        ld a, 1
        ld (CMD), a
        ld a, (DPREAD)
        ret

; dual-port byte at HL = A
dpwrite:
        push af
        ld a, l
        ld (SOUT), a
        xor a
        ld (CMD), a
        ld a, h
        ld (SOUT), a
        ld a, 1
        ld (CMD), a
        pop af
        ld (SOUT), a
        ld a, 7
        ld (CMD), a
        ret

mailbox:
        ld hl, 0x100
        call dpread
        or a
        ret z
        cp 1
        jr z, mbread
        cp 2
        jr z, mbwrite
        jr mbdone
mbread:
        ld hl, 0x101
        call dpread
        and 0x3F
        or 0x80                 ; READ
        call eecommand
        call eereadword         ; DE = word
        call eedeselect
        ld hl, 0x102
        ld a, d
        call dpwrite
        ld hl, 0x103
        ld a, e
        call dpwrite
        jr mbdone
mbwrite:
        ld a, 0x30              ; EWEN
        call eecommand
        call eedeselect
        ld hl, 0x101
        call dpread
        and 0x3F
        or 0x40                 ; WRITE
        call eecommand
        ld hl, 0x102
        call dpread
        ld d, a
        ld hl, 0x103
        call dpread
        ld e, a
        ld b, 16
mbwbit:
        sla e
        rl d
        call eebit
        djnz mbwbit
        call eedeselect         ; stored as select falls after the 24th bit
mbdone:
        ld hl, 0x104
        call dpread
        inc a
        call dpwrite
        ld hl, 0x100
        xor a
        call dpwrite
        ret

; Start bit, then the eight bits of A (opcode and address), chip selected.
eecommand:
        ld c, a
        ld a, EECS
        ld (EEPORT), a
        scf
        call eebit
        ld b, 8
eecbit:
        sla c
        call eebit
        djnz eecbit
        ret

; One bit from the carry flag, clocked in on a rising edge.
eebit:
        ld a, EECS
        jr nc, eebit0
        or EEDI
eebit0:
        ld (EEPORT), a
        or EECLK
        ld (EEPORT), a
        xor EECLK
        ld (EEPORT), a
        ret

; Sixteen bits out after READ's dummy bit, into DE.
eereadword:
        ld de, 0
        ld b, 16
eerbit:
        ld a, EECS | EECLK
        ld (EEPORT), a
        ld a, EECS
        ld (EEPORT), a
        ld a, (EEDO)
        if GUNBOARD
        rla                     ; bit 6 to the carry
        endif
        rla
        rl e
        rl d
        djnz eerbit
        ret

eedeselect:
        xor a
        ld (EEPORT), a
        ret

        if GUNBOARD
; The FPGA takes its configuration as 5,120 writes.
fpgainit:
        ld bc, 5120
fpgaw:
        ld (0x8100), a
        dec bc
        ld a, b
        or c
        jr nz, fpgaw
        ret

; Channel 0 interrupts every 4,096 cycles through the table at 0x10E0.
ctcinit:
        ld a, 0x10
        ld i, a
        im 2
        ld a, 0xE0
        out (0x10), a           ; vector base
        ld a, 0x85
        out (0x10), a           ; interrupt, timer, prescale 16, constant follows
        xor a
        out (0x10), a           ; 256
        ei
        ret

ctcisr:
        push af
        ld a, (ticks)
        inc a
        ld (ticks), a
        pop af
        ei
        reti

        ds 0x10E0 - $, 0xFF
        dw ctcisr
        endif
