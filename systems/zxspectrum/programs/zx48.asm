; The project's own stand-in for the 48K Spectrum ROM (16 KiB), for the tests, the
; benchmark and running the demo without the real ROM. It is not BASIC: it has a
; frame interrupt with a keyboard scan at 0x0038, a one-line editor whose key wait
; lies at 0x10A8-0x110F with interrupts on, keyword entry enough to type LOAD "" and
; LOAD "" CODE (J in keyword mode, SYMBOL SHIFT + P for the quotes, CAPS SHIFT +
; SYMBOL SHIFT then I for CODE), and a tape block loader at 0x0556 that reads the
; pilot, sync and bit timing from port 0xFE and leaves the registers as the ROM tape
; trap does, returning through 0x053F. LOAD reads a header and then the
; file's block; the data block of LOAD is always read with SP = 0xFF54, so a block
; that overwrites 0xFF52-0xFF53 decides where the loader returns to.
; The 128K stand-in's menu pages this ROM in and continues at 0x3FF7.

        include "sysvars.asm"

        org 0x0000
reset:  di
        xor a
        jp start

        ds 0x0038 - $, 0xFF
; The frame interrupt (interrupt mode 1).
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

; ---------------------------------------------------------------- the tape loader

        ds 0x053F - $, 0xFF
; Where the block loader returns: border back, interrupts on.
ldreturn:
        push af
        ld a, (BORDCR)
        and 0x38
        rrca
        rrca
        rrca
        out (0xFE), a
        pop af
        ei
        ret

        ds 0x0556 - $, 0xFF
; Loads or verifies one tape block. A = the flag byte wanted, carry set to load (clear
; to verify), DE = bytes, IX = where. Returns carry set when the block was read whole
; with a good parity byte.
ldbytes:
        di
        ld (LDFLAG), a
        ld a, 0
        adc a, a
        ld (LDMODE), a
        ld a, c
        ld (SAVEC), a
        ld hl, ldreturn
        push hl
        xor a
        ld (LDFAIL), a
        ld a, 0x7F
        in a, (0xFE)
        and 0x40
        ld (LDSTART), a
        ld c, a                 ; bit 6: the level now
; The pilot: at least 256 pulses of 36-59 sampling loops (about 2168 T-states).
ldreset:
        ld hl, 0
ldpilot:
        ld b, 0x80
        call ldedge
        jr nc, ldtimeout
        ld a, b
        cp 0x80 + 36
        jr c, ldshort
        cp 0x80 + 60
        jr nc, ldreset
        inc hl
        jr ldpilot
; A short pulse after the pilot is the first sync pulse; the second one follows.
ldshort:
        ld a, h
        or a
        jr z, ldreset
        ld a, b
        cp 0x80 + 24
        jr nc, ldreset
        ld b, 0x80
        call ldedge
        jr nc, ldtimeout
        jr lddata
; No edge for a while: BREAK (CAPS SHIFT + SPACE) ends the wait.
ldtimeout:
        ld a, 0x7F
        in a, (0xFE)
        rra
        jr c, ldreset
        ld a, 0xFE
        in a, (0xFE)
        rra
        jr c, ldreset
        ld a, 1
        ld (LDFAIL), a
        ld a, (SAVEC)
        ld c, a
        ld b, 0xB0
        and a
        ret

lddata: call ldbyte
        jr nc, ldreset
        ld a, (LDFLAG)
        cp l
        jr nz, ldflagbad
        ld h, l                 ; H: the running XOR, L: the last byte
ldnext: ld a, d
        or e
        jr z, ldparity
        ld a, l
        ld (LASTB), a
        call ldbyte
        jr nc, ldfailrestore
        ld a, (LDMODE)
        or a
        jr z, ldverify
        ld (ix+0), l
        jr ldtook
ldverify:
        ld a, (ix+0)
        cp l
        jr nz, ldfailrestore
ldtook: ld a, h
        xor l
        ld h, a
        inc ix
        dec de
        jr ldnext
ldparity:
        ld a, l
        ld (LASTB), a
        call ldbyte
        jr nc, ldfailrestore
        ld a, h
        cp l
        jr z, ldsuccess
        xor l
        ld h, a
        jr ldfailure
ldfailrestore:
        ld a, (LASTB)
        ld l, a
ldfailure:
        or a
        jr ldend
ldsuccess:
        scf
; C, A' and F' from the level at the start and the level after the block.
ldend:  push af
        push hl
        ld a, (LDSTART)
        ld b, a
        ld a, 0x7F
        in a, (0xFE)
        and 0x40
        rrca
        or b
        rlca
        rlca
        rlca
        and 3
        add a, a
        ld hl, leveltab
        add a, l
        ld l, a
        ld c, (hl)
        inc hl
        ld a, (LDMODE)
        or (hl)
        ld l, a
        ld h, c
        push hl
        pop af
        ex af, af'
        pop hl
        pop af
        ld b, 0xB0
        jr nc, ldfailed
        ld l, h
        ld h, 0
        xor a
        cp 1
        ret
ldfailed:
        ld a, h
        cp 2
        jr nc, ldfailed2
        ld a, 1
ldfailed2:
        cp 1
        ret
; The block has another flag: A = the flag XOR the one wanted, H = L = the flag.
ldflagbad:
        ld h, l
        ld a, (SAVEC)
        ld c, a
        ld b, 0xB0
        ld a, (LDFLAG)
        xor l
        ret

; One byte into L, most significant bit first; carry clear when the signal stopped.
ldbyte: ld l, 1
ldb1:   ld b, 0x80
        call ldedge
        ret nc
        call ldedge
        ret nc
        ld a, b
        cp 0x80 + 47
        ccf
        rl l
        jr nc, ldb1
        ret

; Waits for the EAR level to change, counting B up once per 50 T-state loop; carry
; clear when B runs out first.
ldedge: and a
ldedge1:
        inc b
        ret z
        ld a, 0x7F
        in a, (0xFE)
        xor c
        and 0x40
        jr z, ldedge1
        ld a, c
        xor 0x40
        ld c, a
        scf
        ret

        ds 0x0700 - $, 0xFF
; C and A', then F' less the carry, by (level at the start, level after the block).
leveltab:
        defb 0x01, 0x44, 0x7E, 0x6C, 0x5E, 0x4C, 0x21, 0x64

; ---------------------------------------------------------------- the editor

        ds 0x10A8 - $, 0xFF
; The key wait.
editwait:
        ei
ew1:    ld hl, FLAGS
        bit 5, (hl)
        jr z, ew1
        res 5, (hl)
        ld a, (LASTK)
        call handlekey
        jr ew1

        ds 0x1200 - $, 0xFF
start:  ld sp, STACKTOP
        call clearscreen
        xor a
        ld (FLAGS), a
        ld (MODE), a
        ld (LLEN), a
        ld a, NOKEY
        ld (KSTATE), a
        ld b, 21
        ld c, 0
        call celladdr
        ld hl, banner
        call puts
        im 1
editor: ld sp, STACKTOP
        xor a
        ld (MODE), a
        ld (LLEN), a
        call showline
        jp editwait

; The line in the bottom row, keywords spelt out, then the cursor's mode letter.
showline:
        ld b, 23
        call clearrow
        ld b, 23
        ld c, 0
        call celladdr
        ld hl, LBUF
        ld a, (LLEN)
        or a
        jr z, slcursor
        ld b, a
sl1:    ld a, (hl)
        push hl
        cp 0xEF
        jr nz, sl2
        ld hl, tokload
        call puts
        jr sl4
sl2:    cp 0xAF
        jr nz, sl3
        ld hl, tokcode
        call puts
        jr sl4
sl3:    call putc
sl4:    pop hl
        inc hl
        ld a, e
        and 0x1F
        cp 27
        jr nc, slcursor
        djnz sl1
slcursor:
        ld a, (MODE)
        ld c, a
        ld b, 0
        ld hl, modechars
        add hl, bc
        ld a, (hl)
        jp putc

; A = a new key state.
handlekey:
        cp EXTKEY
        jr nz, hk1
        ld a, 2
        ld (MODE), a
        jp showline
hk1:    ld b, a
        and NOKEY
        ld c, a
        cp ENTERKEY
        jp z, enterkey
        bit 6, b
        jr z, hk2
        cp 32
        jp z, deletekey
hk2:    ld a, (MODE)
        cp 2
        jr z, hkext
        bit 7, b
        jr nz, hksym
        ld hl, keychars
        ld e, c
        ld d, 0
        add hl, de
        ld a, (hl)
        or a
        ret z
        ld e, a
        ld a, (MODE)
        or a
        jr nz, hkput
        ld a, c
        cp 51                   ; J in keyword mode: LOAD
        jr nz, hkput
        ld e, 0xEF
hkput:  ld a, e
        jr hkappend
hksym:  ld a, c
        cp 40                   ; SYMBOL SHIFT + P: quotation mark
        ret nz
        ld a, 0x22
        jr hkappend
hkext:  ld a, 1
        ld (MODE), a
        ld a, c
        cp 42                   ; I in extended mode: CODE
        jp nz, showline
        ld a, 0xAF
hkappend:
        call append
        ld a, 1
        ld (MODE), a
        jp showline

append: ld e, a
        ld a, (LLEN)
        cp 30
        ret nc
        ld hl, LBUF
        ld c, a
        ld b, 0
        add hl, bc
        ld (hl), e
        inc a
        ld (LLEN), a
        ret

deletekey:
        ld a, (LLEN)
        or a
        jr z, dk1
        dec a
        ld (LLEN), a
dk1:    or a
        jr nz, dk2
        ld (MODE), a
dk2:    jp showline

; ENTER: LOAD "name" or LOAD "name" CODE; anything else is nonsense.
enterkey:
        ld hl, LBUF
        ld a, (LLEN)
        ld b, a
        or a
        jp z, editor
        ld a, (hl)
        cp 0xEF
        jr nz, nonsense
        inc hl
        dec b
        jr z, nonsense
        ld a, (hl)
        cp 0x22
        jr nz, nonsense
eknm:   inc hl
        dec b
        jr z, nonsense
        ld a, (hl)
        cp 0x22
        jr nz, eknm
        inc hl
        dec b
        ld c, 0
        jr z, ekgo
        ld a, (hl)
        cp 0xAF
        jr nz, nonsense
        dec b
        jr nz, nonsense
        ld c, 1
ekgo:   ld a, c
        ld (WANTCODE), a
        jr loadcmd
nonsense:
        ld hl, msgnonsense
        jr report

; The 128K stand-in's tape loader: the first file, whatever its kind.
loadany:
        xor a
        ld (FLAGS), a
        ld a, NOKEY
        ld (KSTATE), a
        ld a, 0x38
        ld (BORDCR), a
        im 1
        ld a, 2
        ld (WANTCODE), a
loadcmd:
        ld sp, STACKTOP
        call loadfile
        ld hl, msgok
        jr c, report
        ld hl, msgbreak
        ld a, (LDFAIL)
        or a
        jr nz, report
        ld hl, msgerror
report: push hl
        ld b, 22
        call clearrow
        ld b, 22
        ld c, 0
        call celladdr
        pop hl
        call puts
        jp editor

; Finds the header of the file wanted and loads its block: a program at PROG, bytes
; at their start address. Carry set when done; clear after BREAK or a bad block.
loadfile:
lfhead: ld ix, HEADER
        ld de, 17
        xor a
        scf
        call ldbytes
        jr c, lfgot
        ld a, (LDFAIL)
        or a
        ret nz
        jr lfhead
lfgot:  ld a, (WANTCODE)
        cp 2
        jr z, lfany
        or a
        ld a, (HEADER)
        jr z, lfprog
        cp 3
        jr nz, lfhead
        jr lfcode
lfprog: or a
        jr nz, lfhead
        jr lftoprog
lfany:  ld a, (HEADER)
        cp 3
        jr nz, lftoprog
lfcode: ld ix, (HEADER + 13)
        jr lfdata
lftoprog:
        ld ix, PROG
lfdata: ld de, (HEADER + 11)
        ld a, 0xFF
        scf
        call ldbytes
        ret

banner:      defb "VANTILE 48K STAND-IN ROM", 0
tokload:     defb "LOAD ", 0
tokcode:     defb "CODE ", 0
msgok:       defb "0 OK", 0
msgerror:    defb "R TAPE LOADING ERROR", 0
msgbreak:    defb "D BREAK", 0
msgnonsense: defb "C NONSENSE", 0
modechars:   defb "KLE"
; Key position to character.
keychars:
        defb 0
        defb "ZXCV", 0, 0, 0
        defb "ASDFG", 0, 0, 0
        defb "QWERT", 0, 0, 0
        defb "12345", 0, 0, 0
        defb "09876", 0, 0, 0
        defb "POIUY", 0, 0, 0
        defb 0
        defb "LKJH", 0, 0, 0
        defb " ", 0
        defb "MNB", 0, 0, 0

        include "font.asm"

        ds 0x3FF7 - $, 0xFF
; Entry from the 128K stand-in's menu once it has paged this ROM in.
        jp loadany

        ds 0x4000 - $, 0xFF
