; The project's stand-in for the BASIC ROM of the Color Computer (bas12.rom at $A000,
; with extbas11.rom at $8000) and the Dragon 32 (d32.rom, $8000-$BFFF), assembled with
; tools/as6809.py. It is no BASIC: it sets up the SAM, both PIAs and the VDG, shows the
; "OK" prompt on the text screen at $0400 with the cursor in $88, reads lines from the
; keyboard through PIA 0 in the model's wiring, and takes these commands, several on a
; line separated by colons:
;   CLOAD        the next BASIC file from tape to the program start in $19 ($1B its end)
;   CLOADM       the next machine-code file to its load address; its start goes to $9D
;   EXEC         calls the address in $9D
;   RUN          calls the program start in $19: the stand-in's "BASIC" is machine code
;   PCLEAR n     program start = $0600 + n * $600 (only with the extended ROM present)
; Tape blocks are read by timing the cassette comparator (PIA 1 port A bit 0) with the
; motor on PIA 1 CA2. A cartridge starts through the CART line (PIA 1 CB1, FIRQ) at $C000.
; Assemble with -D DRAGON=1 for the Dragon's keyboard rows.

PIA0A   equ $FF00
PIA0CA  equ $FF01
PIA0B   equ $FF02
PIA0CB  equ $FF03
PIA1A   equ $FF20
PIA1CA  equ $FF21
PIA1B   equ $FF22
PIA1CB  equ $FF23

TXTTAB  equ $19         ; program start
VARTAB  equ $1B         ; program end
FRETOP  equ $21         ; top of free memory
CURPOS  equ $88         ; cursor address on the text screen
EXECJP  equ $9D         ; EXEC address
BITCNT  equ $70         ; loops counted over a high half period
BLKTYP  equ $71
BLKLEN  equ $72
CKSUM   equ $73
LOADPT  equ $74         ; 2 bytes
KPREV   equ $76         ; key seen at the last scan
KSHIFT  equ $77
KCOL    equ $78
LDMODE  equ $79         ; 0 BASIC, 1 machine code
HASEXT  equ $7A         ; the extended ROM is present
HASDSK  equ $7B         ; a disk ROM ("DK" at $C000) takes commands first
NMIVEC  equ $0109       ; NMI jumps here (a disk ROM puts its handler there)
BLKBUF  equ $01DA       ; one tape block's data
LINBUF  equ $02DD       ; the line being typed
SCREEN  equ $0400
THRESH  equ 19          ; high half periods shorter than this many loops are 1 bits

        if DRAGON
        org $8000           ; the Dragon's BASIC is one 16 KB ROM with the extended part
        fcc "EX"
        endif
        org $A000
reset   orcc #$50
        lds #$7F00
        clra
        tfr a,dp
        ; SAM: text mode (V=0), display at $0400 (F=2), 64K dynamic RAM (M1)
        sta $FFC0
        sta $FFC2
        sta $FFC4
        sta $FFC6
        sta $FFC9
        sta $FFCA
        sta $FFCC
        sta $FFCE
        sta $FFD0
        sta $FFD2
        sta $FFDD
        ; PIA 0: port A inputs (keyboard rows, comparator), port B outputs (columns)
        clr PIA0CA
        clr PIA0A
        lda #$34
        sta PIA0CA
        clr PIA0CB
        lda #$FF
        sta PIA0B
        lda #$34            ; CB1 (field sync) flags on its falling edge
        sta PIA0CB
        ; PIA 1: port A DAC outputs and the cassette input, motor off; port B VDG
        ; mode outputs and the single-bit sound; CB1 is the cartridge line (FIRQ)
        clr PIA1CA
        lda #$FE
        sta PIA1A
        lda #$34
        sta PIA1CA
        clr PIA1CB
        lda #$FA
        sta PIA1B
        lda #$37
        sta PIA1CB
        clr PIA1B           ; text mode
        ; the program area
        clr <HASEXT
        ldd #$0600
        ldx $8000
        cmpx #$4558         ; "EX": the extended ROM's mark
        bne noext
        inc <HASEXT
        ldd #$1E00          ; four graphics pages
noext   std <TXTTAB
        std <VARTAB
        lda #$3B            ; RTI until a disk ROM takes NMI
        sta NMIVEC
        clr <HASDSK
        ldd #$7E00
        std <FRETOP
        ldx #justrts
        stx <EXECJP
        ldd $C000
        cmpd #$444B         ; "DK": a disk cartridge
        bne nodisk
        inc <HASDSK
        jsr $C002
nodisk
        clr <KPREV
        jsr cls
        ldx #banner
        jsr puts
        jsr newline
        andcc #$BF          ; FIRQ on: a cartridge starts itself
prompt  ldx #okmsg
        jsr puts
        jsr newline
getline ldx #LINBUF
gl1     jsr waitfield
        pshs x
        jsr scankb
        puls x
        tsta
        beq gl1
        cmpa #$0D
        beq glend
        cmpa #$08
        beq glback
        cmpx #LINBUF+60
        bhs gl1
        sta ,x+
        jsr putchar
        bra gl1
glback  cmpx #LINBUF
        beq gl1
        leax -1,x
        pshs x
        ldx <CURPOS
        leax -1,x
        lda #$60
        sta ,x
        stx <CURPOS
        puls x
        bra gl1
glend   clr ,x
        jsr newline
        jsr execute
        bra prompt

; Runs the commands of the line at LINBUF.
execute ldx #LINBUF
ex1     lda ,x
        beq exdone
        cmpa #':'
        beq exnext
        cmpa #' '
        beq exnext
        tst <HASDSK
        beq ex2
        jsr $C005           ; the disk ROM's commands
        beq ex1
ex2     ldy #kwcldm
        jsr match
        beq docldm
        ldy #kwcld
        jsr match
        beq docld
        ldy #kwexec
        jsr match
        beq doexec
        ldy #kwrun
        jsr match
        beq dorun
        ldy #kwpcl
        jsr match
        beq dopcl
snerr   ldx #snmsg
        jsr puts
        jsr newline
exdone  rts
exnext  leax 1,x
        bra ex1
docldm  lda #1
        bra doload
docld   clra
doload  sta <LDMODE
        jsr skipname
        pshs x
        jsr tapeload
        puls x
        bcc ex1
        ldx #iomsg
        jsr puts
        jmp newline
doexec  pshs x
        jsr [EXECJP]
        puls x
        bra ex1
dorun   pshs x
        jsr [TXTTAB]
        puls x
        bra ex1
dopcl   tst <HASEXT
        beq snerr
        lda ,x+
        suba #'0'
        cmpa #8
        bhi snerr
        ldb #6
        mul
        tfr b,a
        clrb
        addd #$0600
        std <TXTTAB
        std <VARTAB
        lbra ex1

; Skips an optional quoted file name.
skipname lda ,x
        cmpa #'"'
        bne sk3
        leax 1,x
sk1     lda ,x
        beq sk3
        leax 1,x
        cmpa #'"'
        bne sk1
sk3     rts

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

justrts rts

; ---- Tape ----

; Loads the next file of the kind in LDMODE. Carry set on a checksum error.
tapeload lda #$3C           ; motor on (CA2 high)
        sta PIA1CA
tl1     jsr readblock
        bcs tlerr
        lda <BLKTYP
        bne tl1             ; until a name block
        ldd BLKBUF+11
        std <EXECJP
        ldd BLKBUF+13
        tst <LDMODE
        bne tl2
        ldd <TXTTAB
tl2     std <LOADPT
tl3     jsr readblock
        bcs tlerr
        lda <BLKTYP
        cmpa #$FF
        beq tleof
        cmpa #1
        bne tl3
        ldx #BLKBUF
        ldy <LOADPT
        ldb <BLKLEN
        beq tl3
tl4     lda ,x+
        sta ,y+
        decb
        bne tl4
        sty <LOADPT
        bra tl3
tleof   tst <LDMODE
        bne tl5
        ldd <LOADPT
        std <VARTAB
tl5     lda #$34            ; motor off
        sta PIA1CA
        andcc #$FE
        rts
tlerr   lda #$34
        sta PIA1CA
        orcc #$01
        rts

; Reads one block after its sync byte into BLKTYP, BLKLEN and BLKBUF; carry set when
; its checksum is wrong.
readblock clra
rb1     jsr getbit
        rora
        cmpa #$3C
        bne rb1
        jsr getbyte
        sta <BLKTYP
        sta <CKSUM
        jsr getbyte
        sta <BLKLEN
        adda <CKSUM
        sta <CKSUM
        ldx #BLKBUF
        ldb <BLKLEN
        beq rb3
rb2     jsr getbyte
        sta ,x+
        adda <CKSUM
        sta <CKSUM
        decb
        bne rb2
rb3     jsr getbyte
        cmpa <CKSUM
        bne rberr
        andcc #$FE
        rts
rberr   orcc #$01
        rts

; One byte, least significant bit first, into A.
getbyte pshs b
        ldb #8
gb1     pshs b
        jsr getbit
        puls b
        rora
        decb
        bne gb1
        puls b,pc

; One bit into the carry: the high half of a 1 bit (2400 Hz) is short, of a 0 bit
; (1200 Hz) long. Keeps A.
getbit
gw0     ldb PIA1A
        lsrb
        bcs gw0
gw1     ldb PIA1A
        lsrb
        bcc gw1
        clr <BITCNT
gw2     inc <BITCNT
        ldb PIA1A
        lsrb
        bcs gw2
        ldb <BITCNT
        cmpb #THRESH
        rts

; ---- Keyboard ----

; Waits for the next field sync.
waitfield lda PIA0CB
        bpl waitfield
        lda PIA0B
        rts

; A = the character of a key pressed since the last scan, or 0.
scankb  clr <KSHIFT
        lda #$7F
        sta PIA0B
        lda PIA0A
        bita #$40
        bne sc1
        inc <KSHIFT
sc1     clr <KCOL
sc2     ldb <KCOL
        ldx #colmask
        lda b,x
        sta PIA0B
        lda PIA0A
        coma
        anda #$7F
        cmpb #7
        bne sc3
        anda #$3F           ; not the shift key
sc3     tsta
        beq sc5
        clrb
sc4     lsra
        bcs found
        incb
        bra sc4
sc5     inc <KCOL
        lda <KCOL
        cmpa #8
        blo sc2
        clra
        bra scdone
found   lslb
        lslb
        lslb
        addb <KCOL
        ldx #keytab
        lda b,x
        tst <KSHIFT
        beq scdone
        cmpa #'1'
        blo sh1
        cmpa #';'
        bhi scdone
        suba #$10           ; 1-9 : ; give ! " # $ % & ' ( ) * +
        bra scdone
sh1     cmpa #','
        blo scdone
        adda #$10           ; , - . / give < = > ?
scdone  cmpa <KPREV
        beq scsame
        sta <KPREV
        rts
scsame  clra
        rts

colmask fcb $FE,$FD,$FB,$F7,$EF,$DF,$BF,$7F

        if DRAGON
keytab  fcc "01234567"
        fcc "89:;,-./"
        fcc "@ABCDEFG"
        fcc "HIJKLMNO"
        fcc "PQRSTUVW"
        fcb 'X','Y','Z',$5E,$0A,$08,$09,' '
        fcb $0D,$0C,$03,0,0,0,0,0
        else
keytab  fcc "@ABCDEFG"
        fcc "HIJKLMNO"
        fcc "PQRSTUVW"
        fcb 'X','Y','Z',$5E,$0A,$08,$09,' '
        fcc "01234567"
        fcc "89:;,-./"
        fcb $0D,$0C,$03,0,0,0,0,0
        endif

; ---- Screen ----

cls     ldx #SCREEN
        lda #$60
cl1     sta ,x+
        cmpx #SCREEN+512
        blo cl1
        ldx #SCREEN
        stx <CURPOS
        rts

; Prints the zero-terminated text at X.
puts    lda ,x+
        beq pu1
        jsr putchar
        bra puts
pu1     rts

; Prints the character in A at the cursor: $40-$5F stay, $20-$3F get bit 6.
putchar pshs x
        cmpa #$60
        blo pc1
        suba #$20
pc1     cmpa #$40
        bhs pc2
        ora #$40
pc2     ldx <CURPOS
        sta ,x+
        stx <CURPOS
        cmpx #SCREEN+512
        blo pc3
        jsr scroll
pc3     puls x,pc

newline ldd <CURPOS
        andb #$E0
        addd #32
        std <CURPOS
        cmpd #SCREEN+512
        blo nl1
        jsr scroll
nl1     rts

scroll  ldx #SCREEN
sr1     lda 32,x
        sta ,x+
        cmpx #SCREEN+480
        blo sr1
        lda #$60
sr2     sta ,x+
        cmpx #SCREEN+512
        blo sr2
        ldd <CURPOS
        subd #32
        std <CURPOS
        rts

; The cartridge line: start the cartridge.
firq    lda PIA1B
        jmp $C000

noint   rti

        if DRAGON
banner  fcc "VANTILE DRAGON STAND-IN"
        fcb 0
        else
banner  fcc "VANTILE COLOR STAND-IN"
        fcb 0
        endif
okmsg   fcc "OK"
        fcb 0
snmsg   fcc "?SN ERROR"
        fcb 0
iomsg   fcc "?IO ERROR"
        fcb 0
kwcldm  fcc "CLOADM"
        fcb 0
kwcld   fcc "CLOAD"
        fcb 0
kwexec  fcc "EXEC"
        fcb 0
kwrun   fcc "RUN"
        fcb 0
kwpcl   fcc "PCLEAR"
        fcb 0

        org $BFE0           ; entries for a disk ROM
        jmp puts
        jmp newline
        jmp putchar

        org $BFF2
        fdb noint           ; SWI3
        fdb noint           ; SWI2
        fdb firq            ; FIRQ
        fdb noint           ; IRQ
        fdb noint           ; SWI
        fdb NMIVEC          ; NMI
        fdb reset
