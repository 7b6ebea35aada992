; Vantile's own stand-in for the AMSDOS ROM (upper ROM 7). Through the uPD765 it
; serves RUN"name (the directory, then the file's AMSDOS header, then the file at its
; load address, then a jump to its entry) and |CPM (sector 0x41 of track 0 at 0x0100).
; A name that is not on the disc, a file that is not a program with a valid header,
; or a disc that cannot be read returns to the caller (BASIC goes back to ready).
;
; Disc layout as AMSDOS writes it: nine 512-byte sectors a track, 1 KiB blocks of two
; sectors counted from the directory's first sector; data format from sector 0xC1
; of track 0, system format from sector 0x41 of track 2.

FDCSTATUS:  equ 0xFB7E
MOTOR:      equ 0xFA7E

DIRECTORY:  equ 0xB400     ; four directory sectors (64 entries)
SECTOR:     equ 0xBC00     ; one sector
BLOCKS:     equ 0xBE40     ; block numbers of the file, 0-terminated (128 at most)
FNAME:      equ 0xBE00     ; 8 + 3 characters, blank-padded
HASEXT:     equ 0xBE0B
FIRSTR:     equ 0xBE0C     ; first sector number of the format
DIRTRACK:   equ 0xBE0D
RESULTS:    equ 0xBE10     ; the last command's result bytes
DEST:       equ 0xBE18
REMAINING:  equ 0xBE1A
ENTRY:      equ 0xBE1C
SKIP:       equ 0xBE1E
EXTENT:     equ 0xBE20
BLOCKPTR:   equ 0xBE21
SAVEDSP:    equ 0xBE23
TRIES:      equ 0xBE25
LAUNCH:     equ 0xBE30     ; the jump to the program once the ROMs are paged out
MAXEXTENTS: equ 8

        org 0xC000
        db 1, 0, 5, 0           ; background ROM, version 0.5
        dw names
        jp run                  ; 0xC006
        jp cpm                  ; 0xC009

names:  db "DIS", 'C' + 0x80, 0

; ---------------------------------------------------------------- RUN"name
run:
        ld (SAVEDSP), sp
        call parseName
        call startDisc
        ld a, 0
        call readDirectory
        ld a, (HASEXT)
        or a
        jr nz, runGiven
        call search             ; NAME, then NAME.BAS, then NAME.BIN
        jr z, runFound
        ld hl, extBAS
        call setExt
        call search
        jr z, runFound
        ld hl, extBIN
        call setExt
runGiven:
        call search
        jp nz, fail
runFound:
        ld hl, (BLOCKS)         ; the header: first sector of the first block
        ld h, 0
        add hl, hl
        call readSectorK
        jp nz, fail
        call checkHeader
        jp nz, fail
        ld hl, (SECTOR + 21)
        ld (DEST), hl
        ld hl, (SECTOR + 24)
        ld (REMAINING), hl
        ld hl, (SECTOR + 26)
        ld (ENTRY), hl
        ld hl, 128
        ld (SKIP), hl
        ld hl, BLOCKS
        ld (BLOCKPTR), hl
loadBlock:
        ld hl, (BLOCKPTR)
        ld a, (hl)
        or a
        jp z, fail              ; the blocks end before the file
        inc hl
        ld (BLOCKPTR), hl
        ld l, a
        ld h, 0
        add hl, hl
        push hl
        call loadSector
        pop hl
        jp nz, fail
        call loaded
        jr z, launch
        inc hl
        call loadSector
        jp nz, fail
        call loaded
        jr nz, loadBlock
launch:
        ld hl, (ENTRY)
        jr start

; ---------------------------------------------------------------- |CPM
cpm:
        ld (SAVEDSP), sp
        call startDisc
        ld a, (FIRSTR)
        cp 0x41
        jp nz, fail             ; not a system disc
        ld de, 0x0041
        call readSectorTS
        jp nz, fail
        ld hl, SECTOR
        ld de, 0x0100
        ld bc, 512
        ldir
        ld hl, 0x0100

; Starts the program at HL: the motor off, a harmless interrupt handler in RAM at
; 0x0038, both ROMs paged out (mode 1) by a jump placed in RAM.
start:
        ld (LAUNCH + 10), hl
        ld bc, MOTOR
        xor a
        out (c), a
        ld a, 0xFB              ; EI
        ld (0x0038), a
        ld a, 0xC9              ; RET
        ld (0x0039), a
        ld hl, launchCode
        ld de, LAUNCH
        ld bc, 10
        ldir
        di
        jp LAUNCH
launchCode:
        ld sp, 0xC000
        ld bc, 0x7F8D
        out (c), c
        ei
        db 0xC3                 ; JP, its address stored after it

fail:
        ld sp, (SAVEDSP)
        ld bc, MOTOR
        xor a
        out (c), a
        ret

; Z when the whole file is in.
loaded:
        push hl
        ld hl, (REMAINING)
        ld a, h
        or l
        pop hl
        ret

; Reads data sector HL and copies what it holds of the file; NZ on a read error.
loadSector:
        call readSectorK
        ret nz
        ld hl, 512
        ld de, (SKIP)
        or a
        sbc hl, de
        ld de, (REMAINING)
        push hl
        or a
        sbc hl, de
        pop hl
        jr c, lsCount           ; less in the sector than remains
        ex de, hl
lsCount:
        ld b, h
        ld c, l
        ld hl, (REMAINING)
        or a
        sbc hl, bc
        ld (REMAINING), hl
        ld hl, SECTOR
        ld de, (SKIP)
        add hl, de
        ld de, (DEST)
        ld a, b
        or c
        jr z, lsDone
        ldir
lsDone:
        ld (DEST), de
        ld hl, 0
        ld (SKIP), hl
        xor a
        ret

; The AMSDOS header in SECTOR: checksum of bytes 0-66 (not 0) at 67, file type 2.
checkHeader:
        ld hl, SECTOR
        ld de, 0
        ld b, 67
chSum:
        ld a, (hl)
        add a, e
        ld e, a
        jr nc, chNext
        inc d
chNext:
        inc hl
        djnz chSum
        ld a, d
        or e
        jr z, chBad
        ld hl, (SECTOR + 67)
        or a
        sbc hl, de
        ret nz
        ld a, (SECTOR + 18)
        and 0x0E
        cp 2
        ret
chBad:
        inc a                   ; NZ
        ret

; FNAME from the text at HL: up to 8 characters, a full stop and up to 3, ending at
; a quote or the end of the line.
parseName:
        push hl
        ld hl, FNAME
        ld b, 11
pnBlank:
        ld (hl), 0x20
        inc hl
        djnz pnBlank
        xor a
        ld (HASEXT), a
        pop hl
        ld de, FNAME
        ld b, 8
pnName:
        call nameChar
        ret z
        cp 0x2E
        jr z, pnDot
        dec b
        inc b
        jr z, pnName            ; past 8 characters: dropped
        ld (de), a
        inc de
        dec b
        jr pnName
pnDot:
        ld a, 1
        ld (HASEXT), a
        ld de, FNAME + 8
        ld b, 3
pnExt:
        call nameChar
        ret z
        dec b
        inc b
        jr z, pnExt
        ld (de), a
        inc de
        dec b
        jr pnExt
; A = the next character at HL (upper case); Z at the name's end.
nameChar:
        ld a, (hl)
        or a
        ret z
        cp 0x22
        ret z
        inc hl
        cp 0x61
        jr c, ncDone
        cp 0x7B
        jr nc, ncDone
        sub 0x20
ncDone:
        or a                    ; NZ (no name character is 0)
        ret

setExt:
        ld de, FNAME + 8
        ld bc, 3
        ldir
        ret
extBAS: db "BAS"
extBIN: db "BIN"

; Collects the blocks of FNAME's extents 0, 1, ... into BLOCKS; Z when found.
search:
        ld hl, BLOCKS
        ld (BLOCKPTR), hl
        xor a
        ld (EXTENT), a
seExtent:
        ld hl, DIRECTORY
        ld b, 64
seEntry:
        call matchEntry
        jr z, seTake
        ld de, 32
        add hl, de
        djnz seEntry
        ld hl, (BLOCKPTR)       ; no further extent
        ld (hl), 0
        ld a, (EXTENT)
        cp 1
        jr nc, seFound
        inc a                   ; NZ: not there
        ret
seFound:
        xor a
        ret
seTake:
        ld de, 16
        add hl, de
        ld de, (BLOCKPTR)
        ld b, 16
seBlock:
        ld a, (hl)
        or a
        jr z, seSkip
        ld (de), a
        inc de
seSkip:
        inc hl
        djnz seBlock
        ld (BLOCKPTR), de
        ld a, (EXTENT)
        inc a
        ld (EXTENT), a
        cp MAXEXTENTS
        jr c, seExtent
        ex de, hl
        ld (hl), 0
        xor a
        ret

; Z when the directory entry at HL is user 0, FNAME, extent EXTENT. Keeps HL and B.
matchEntry:
        ld a, (hl)
        or a
        ret nz
        push hl
        push bc
        inc hl
        ld de, FNAME
        ld b, 11
meChar:
        ld a, (hl)
        and 0x7F
        ld c, a
        ld a, (de)
        cp c
        jr nz, meDone
        inc hl
        inc de
        djnz meChar
        ld a, (EXTENT)
        cp (hl)
meDone:
        pop bc
        pop hl
        ret

; ---------------------------------------------------------------- the drive

; Motor on, the head to track 0, the format from a sector ID (fails without one).
startDisc:
        ld bc, MOTOR
        ld a, 1
        out (c), a
        ld a, 0x03              ; specify: step rate, head times
        call fdcOut
        ld a, 0xA1
        call fdcOut
        ld a, 0x03
        call fdcOut
        ld a, 0x07              ; recalibrate
        call fdcOut
        xor a
        call fdcOut
        call waitSeek
        ld a, 0x4A              ; read ID
        call fdcOut
        xor a
        call fdcOut
        call fdcResults
        ld a, (RESULTS)
        and 0xC0
        jp nz, fail
        ld a, (RESULTS + 5)
        and 0xC0
        cp 0xC0
        ld bc, 0x00C1           ; data format: directory on track 0
        jr z, sdFormat
        cp 0x40
        jp nz, fail
        ld bc, 0x0241           ; system format: directory on track 2
sdFormat:
        ld a, c
        ld (FIRSTR), a
        ld a, b
        ld (DIRTRACK), a
        ret

; The four directory sectors into DIRECTORY.
readDirectory:
        ld hl, 0
        ld de, DIRECTORY
rdNext:
        push hl
        push de
        call readSectorK
        pop de
        jp nz, fail
        ld hl, SECTOR
        ld bc, 512
        ldir
        pop hl
        inc hl
        ld a, l
        cp 4
        jr nz, rdNext
        ret

; Data sector HL (counted from the directory's first sector) into SECTOR; NZ on error.
readSectorK:
        ld a, (DIRTRACK)
        ld d, a
rkDivide:
        ld bc, 9
        or a
        sbc hl, bc
        jr c, rkTrack
        inc d
        jr rkDivide
rkTrack:
        add hl, bc
        ld a, (FIRSTR)
        add a, l
        ld e, a
; Sector E of track D into SECTOR, three tries; NZ on error.
readSectorTS:
        ld a, 3
        ld (TRIES), a
rsTry:
        push de
        call readOnce
        pop de
        ret z
        ld a, (TRIES)
        dec a
        ld (TRIES), a
        jr nz, rsTry
        inc a                   ; NZ
        ret

readOnce:
        ld a, 0x0F              ; seek to track D
        call fdcOut
        xor a
        call fdcOut
        ld a, d
        call fdcOut
        call waitSeek
        ld a, 0x46              ; read data, MFM
        call fdcOut
        xor a
        call fdcOut
        ld a, d                 ; C
        call fdcOut
        xor a                   ; H
        call fdcOut
        ld a, e                 ; R
        call fdcOut
        ld a, 2                 ; N: 512 bytes
        call fdcOut
        ld a, e                 ; EOT: this sector only
        call fdcOut
        ld a, 0x2A              ; GPL
        call fdcOut
        ld a, 0xFF              ; DTL
        call fdcOut
        ld hl, SECTOR
        ld de, SECTOR + 512
        ld bc, FDCSTATUS
roByte:
        in a, (c)
        jp p, roByte            ; not ready for a byte yet
        and 0x20
        jr z, roEnd             ; the execution phase is over
        inc c
        in a, (c)
        dec c
        ld (hl), a
        inc hl
        ld a, h
        cp d                    ; past the buffer: stop storing
        jr nz, roByte
        dec hl
        jr roByte
roEnd:
        call fdcResults
        ld a, (RESULTS + 1)     ; ST1; end of cylinder is how a read without TC ends
        and 0x37
        ret nz
        ld a, (RESULTS + 2)     ; ST2: data error in the data field, missing mark
        and 0x21
        ret

; Sense interrupt status until the seek or recalibrate has ended.
waitSeek:
        ld a, 0x08
        call fdcOut
        call fdcResults
        ld a, (RESULTS)
        cp 0x80
        jr z, waitSeek          ; still stepping
        ret

; Sends A to the controller once it asks for a byte.
fdcOut:
        push bc
        push af
        ld bc, FDCSTATUS
foWait:
        in a, (c)
        add a, a
        jr nc, foWait           ; RQM clear
        jp m, foWait            ; it wants to send, not take
        pop af
        inc c
        out (c), a
        pop bc
        ret

; Reads the result bytes into RESULTS (eight at most are kept).
fdcResults:
        push bc
        push hl
        ld hl, RESULTS
        ld bc, FDCSTATUS
frWait:
        in a, (c)
        add a, a
        jr nc, frWait
        jp p, frDone            ; DIO clear: nothing more to read
        inc c
        in a, (c)
        dec c
        ld (hl), a
        ld a, l
        cp (RESULTS + 7) % 256
        jr z, frWait
        inc hl
        jr frWait
frDone:
        pop hl
        pop bc
        ret

        ds 0x10000 - $, 0
