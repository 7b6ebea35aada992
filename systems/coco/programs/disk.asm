; The project's stand-in for Disk Extended Color BASIC (disk11.rom, 8 KB at $C000),
; assembled with tools/as6809.py. It is no BASIC: the stand-in Color BASIC calls it at
; reset when "DK" is at $C000, and hands it every command first. It takes:
;   DIR            lists the directory of track 17 (sectors 3-11)
;   RUN"NAME"      loads a program file (type 0, extension BAS) to the program start and
;                  calls it: the stand-in's "BASIC" is machine code
;   LOADM"NAME"    loads a machine-code file (type 2, extension BIN) by its segments; its
;                  start goes to $9D for EXEC
;   DOS            reads track 34 to $2600 and jumps to $2602 when it begins with "OS"
; Programs may call its sector routines through the entries at $C008 (read), $C00B
; (write) and $C00E (write a whole track): A = track, B = sector, X = buffer; each
; returns the status's error bits in A with Z set when there are none.
; Sectors are read through the WD1773 the cartridge's way: the processor waits on HALT
; for each byte (latch bit 7) and the end of the command arrives as NMI (latch bit 5).

DSKREG  equ $FF40
FDCSTA  equ $FF48
FDCTRK  equ $FF49
FDCSEC  equ $FF4A
FDCDAT  equ $FF4B

TXTTAB  equ $19
VARTAB  equ $1B
EXECJP  equ $9D
NMIVEC  equ $0109       ; BASIC's NMI goes through a jump here

PUTS    equ $BFE0       ; the stand-in Color BASIC's entries
NEWLINE equ $BFE3
PUTCHAR equ $BFE6

FATBUF  equ $7800       ; track 17 sector 2
SECBUF  equ $7900       ; one sector and the byte the read loop stores after it
CURTRK  equ $7B00       ; the head's track, $FF before the first restore
NMICONT equ $7B01       ; 2: where the NMI continues
SAVESP  equ $7B03       ; 2: the stack there
RTRACK  equ $7B05
RSECT   equ $7B06
NAMEBUF equ $7B07       ; 11: name and extension, padded with spaces
CURGR   equ $7B12       ; the file's current granule
SECIDX  equ $7B13       ; next sector of it
SECCNT  equ $7B14       ; sectors in it
LASTGR  equ $7B15       ; it is the file's last granule
LASTBY  equ $7B16       ; 2: bytes in the file's last sector
BYTEPTR equ $7B18       ; 2
BYTEEND equ $7B1A       ; 2
SEGLEN  equ $7B1C       ; 2
SEGADR  equ $7B1E       ; 2
FTYPE   equ $7B20
CMDTXT  equ $7B21       ; 2: the command text after the keyword

        org $C000
        fcc "DK"
        jmp init        ; $C002
        jmp command     ; $C005: X = text; Z set when taken, X past it
        jmp readsec     ; $C008
        jmp writesec    ; $C00B
        jmp writetrk    ; $C00E

init    lda #$7E        ; JMP
        sta NMIVEC
        ldx #nmisvc
        stx NMIVEC+1
        lda #$FF
        sta CURTRK
        clr DSKREG
        rts

; The command ends: back to after the read loop with the stack it had.
nmisvc  lds SAVESP
        jmp [NMICONT]

; ---- Commands ----

command ldy #kwdir
        jsr match
        lbeq dodir
        ldy #kwdos
        jsr match
        lbeq dodos
        ldy #kwrun
        jsr match
        beq dorun
        ldy #kwldm
        jsr match
        beq doldm
        andcc #$FB
        rts

; Z set and X past the keyword when the text at X begins with the keyword at Y.
match   pshs x
m1      lda ,y+
        beq mok
        cmpa ,x+
        beq m1
        puls x
        andcc #$FB
        rts
mok     leas 2,s
        orcc #$04
        rts

dorun   leax -1,x       ; back onto the quote
        ldd #$4241      ; "BA"
        ldy #'S'
        jsr getname
        lda #0
        jsr openfile
        bcs ferror
        ldx <TXTTAB
        jsr getbyte
        bcs rn3
        cmpa #$FF       ; a program file's header: $FF and its length
        bne rn2
        jsr getbyte
        jsr getbyte
rn1     jsr getbyte
        bcs rn3
rn2     sta ,x+
        bra rn1
rn3     stx <VARTAB
        clr DSKREG
        jsr [TXTTAB]
        bra taken

doldm   ldd #$4249      ; "BI"
        ldy #'N'
        jsr getname
        lda #2
        jsr openfile
        bcs ferror
lm1     jsr getbyte
        bcs ferror
        cmpa #$FF
        beq lmpost
        tsta
        bne ferror
        jsr getword
        std SEGLEN
        jsr getword
        tfr d,x
lm2     ldd SEGLEN
        beq lm1
        subd #1
        std SEGLEN
        jsr getbyte
        bcs ferror
        sta ,x+
        bra lm2
lmpost  jsr getword
        jsr getword
        std <EXECJP
        clr DSKREG
        bra taken

ferror  clr DSKREG
        ldx #nemsg
        jsr PUTS
        jsr NEWLINE
        ldx #endtxt     ; nothing more of the line runs
        orcc #$04
        rts

taken   ldx CMDTXT
        orcc #$04
        rts

; The quoted name at X into NAMEBUF; D and Y hold the default extension.
getname pshs d,y
        ldy #NAMEBUF
        lda #' '
gn0     sta ,y+
        cmpy #NAMEBUF+11
        blo gn0
        puls d,y
        std NAMEBUF+8
        tfr y,d
        stb NAMEBUF+10
        lda ,x
        cmpa #'"'
        bne gn9
        leax 1,x
        ldy #NAMEBUF
gn1     lda ,x
        beq gn9
        leax 1,x
        cmpa #'"'
        beq gn9
        cmpa #'.'
        beq gnext
        cmpy #NAMEBUF+8
        bhs gn1
        sta ,y+
        bra gn1
gnext   ldy #NAMEBUF+8
        lda #' '
        sta ,y
        sta 1,y
        sta 2,y
gn2     lda ,x
        beq gn9
        leax 1,x
        cmpa #'"'
        beq gn9
        cmpy #NAMEBUF+11
        bhs gn2
        sta ,y+
        bra gn2
gn9     stx CMDTXT
        rts

; ---- Directory ----

dodir   stx CMDTXT
        ldb #3
dd1     pshs b
        lda #17
        ldx #SECBUF
        jsr readsec
        puls b
        lbne ferror
        ldx #SECBUF
dd2     lda ,x
        beq dd4
        cmpa #$FF
        beq dd9
        pshs b
        ldb #8
dd3     lda ,x+
        jsr PUTCHAR
        decb
        bne dd3
        lda #' '
        jsr PUTCHAR
        ldb #3
dd5     lda ,x+
        jsr PUTCHAR
        decb
        bne dd5
        lda #' '
        jsr PUTCHAR
        lda ,x
        adda #'0'
        jsr PUTCHAR
        jsr NEWLINE
        leax -11,x
        puls b
dd4     leax 32,x
        cmpx #SECBUF+256
        blo dd2
        incb
        cmpb #12
        blo dd1
dd9     clr DSKREG
        lbra taken

; ---- DOS ----

dodos   stx CMDTXT
        ldx #$2600
        ldb #1
ds1     pshs b,x
        lda #34
        jsr readsec
        puls b,x
        lbne ferror
        leax 256,x
        incb
        cmpb #19
        blo ds1
        clr DSKREG
        ldd $2600
        cmpd #$4F53     ; "OS"
        lbne ferror
        jmp $2602

; ---- Files ----

; Finds NAMEBUF with file type A in the directory and reads the FAT; carry set when
; the file is not there.
openfile sta FTYPE
        lda #17
        ldb #2
        ldx #FATBUF
        jsr readsec
        bne of9
        ldb #3
of1     pshs b
        lda #17
        ldx #SECBUF
        jsr readsec
        puls b
        bne of9
        ldx #SECBUF
of2     lda ,x
        beq of5
        cmpa #$FF
        beq of9
        pshs b,x
        ldy #NAMEBUF
        ldb #11
of3     lda ,x+
        cmpa ,y+
        bne of4
        decb
        bne of3
        lda ,x          ; the type
        cmpa FTYPE
of4     puls b,x
        beq of6
of5     leax 32,x
        cmpx #SECBUF+256
        blo of2
        incb
        cmpb #12
        blo of1
of9     orcc #$01
        rts
of6     lda 13,x        ; first granule
        sta CURGR
        ldd 14,x        ; bytes in the last sector
        std LASTBY
        jsr granset
        ldd #SECBUF
        std BYTEPTR
        std BYTEEND
        andcc #$FE
        rts

; Sector count and last flag of granule CURGR from the FAT.
granset ldx #FATBUF
        ldb CURGR
        abx
        lda ,x
        clr LASTGR
        ldb #9
        cmpa #$C0
        blo gs1
        inc LASTGR
        anda #$3F
        tfr a,b
gs1     stb SECCNT
        clr SECIDX
        rts

; Next byte of the file in A; carry set at its end.
getbyte pshs x
        ldx BYTEPTR
        cmpx BYTEEND
        blo gb2
        jsr nextsec
        bcs gb9
        ldx BYTEPTR
gb2     lda ,x+
        stx BYTEPTR
        andcc #$FE
gb9     puls x,pc

getword jsr getbyte
        tfr a,b
        jsr getbyte
        exg a,b
        rts

; The file's next sector into SECBUF.
nextsec lda SECIDX
        cmpa SECCNT
        blo ns3
        tst LASTGR
        bne nseof
        ldx #FATBUF
        ldb CURGR
        abx
        lda ,x
        sta CURGR
        jsr granset
        bra nextsec
ns3     lda CURGR
        lsra
        cmpa #17
        blo ns4
        inca
ns4     ldb CURGR
        andb #1
        beq ns5
        ldb #9
ns5     addb SECIDX
        incb
        inc SECIDX
        ldx #SECBUF
        jsr readsec
        bne nseof
        ldd #SECBUF
        std BYTEPTR
        tst LASTGR
        beq ns7
        lda SECIDX
        cmpa SECCNT
        bne ns7
        ldd #SECBUF     ; the file's last sector
        addd LASTBY
        bra ns6
ns7     ldd #SECBUF+256
ns6     std BYTEEND
        andcc #$FE
        rts
nseof   orcc #$01
        rts

; ---- The controller ----

; Reads track A, sector B of drive 0 to X (and one byte after it). A = the status's
; error bits, Z set when there are none.
readsec jsr seekto
        lda #$80        ; read sector
        jsr startcmd
rsloop  lda FDCDAT
        sta ,x+
        bra rsloop

; Writes X to track A, sector B (the byte after the sector is offered too and ignored).
writesec jsr seekto
        lda #$A0        ; write sector
        jsr startcmd
wsloop  lda ,x+
        sta FDCDAT
        bra wsloop

; Writes the track data at X to track A, index to index.
writetrk jsr seekto
        lda #$F0        ; write track
        jsr startcmd
        bra wsloop

; Starts command A with HALT and NMI enabled; returns to the caller's caller (through
; NMI) when the command ends.
startcmd pshs x
        ldx #rsdone
        stx NMICONT
        leax 4,s        ; the NMI continues in the command's caller
        stx SAVESP
        puls x
        ldb #$29        ; double density, NMI enable
        stb DSKREG
        sta FDCSTA
        lda #$A9        ; and HALT enable: the processor waits for each byte
        sta DSKREG
        nop
        nop
        nop
        rts

; The head to track A (a restore first), sector register B.
seekto  sta RTRACK
        stb RSECT
        lda #$09        ; drive 0, motor on, no NMI
        sta DSKREG
        lda CURTRK
        cmpa RTRACK
        beq rs2
        cmpa #$FF
        bne rs1
        clr FDCSTA      ; restore
        jsr waitfdc
        clr CURTRK
rs1     lda RTRACK
        sta FDCDAT
        lda #$10        ; seek
        sta FDCSTA
        jsr waitfdc
        lda RTRACK
        sta CURTRK
rs2     lda RSECT
        sta FDCSEC
        rts

rsdone  lda #$09
        sta DSKREG
        lda FDCSTA
        anda #$1C       ; not found, CRC error, lost data
        rts

waitfdc lda FDCSTA
        bita #$01
        bne waitfdc
        rts

kwdir   fcc "DIR"
        fcb 0
kwdos   fcc "DOS"
        fcb 0
kwrun   fcc "RUN"
        fcb $22,0
kwldm   fcc "LOADM"
        fcb 0
nemsg   fcc "?NE ERROR"
endtxt  fcb 0
