; A test program on a disk (LOADM"RWTEST":EXEC): through the stand-in Disk BASIC's
; sector entries it writes a sector, formats track 20 (write track) with 18 sectors of
; its own pattern, and reads both back. Results: $0160 write status, $0161 sector read
; status, $0162 1 when the sector matched, $0163 format status, $0164 sectors of the new
; track read back and matching, $0165 "V" when done.
RDSEC   equ $C008
WRSEC   equ $C00B
WRTRK   equ $C00E
OUTBUF  equ $4000
INBUF   equ $4200
TRKBUF  equ $4400

        org $3000
start   clr $0164
        ; the sector: 256 bytes of 255 - i
        ldx #OUTBUF
        clrb
s1      tfr b,a
        coma
        sta ,x+
        incb
        bne s1
        lda #9
        ldb #7
        ldx #OUTBUF
        jsr WRSEC
        sta $0160
        lda #9
        ldb #7
        ldx #INBUF
        jsr RDSEC
        sta $0161
        ldx #OUTBUF
        ldy #INBUF
        jsr same
        sta $0162
        ; track 20: gap, then per sector 12 zeros, three F5, FE 20 0 s 1, F7, 22 x 4E,
        ; 12 zeros, three F5, FB, 256 bytes of s, F7, 24 x 4E
        ldx #TRKBUF
        lda #$4E
        ldb #60
        jsr fill
        lda #1
t1      pshs a
        clra
        ldb #12
        jsr fill
        lda #$F5
        ldb #3
        jsr fill
        lda #$FE
        sta ,x+
        lda #20
        sta ,x+
        clr ,x+
        lda ,s
        sta ,x+
        lda #1
        sta ,x+
        lda #$F7
        sta ,x+
        lda #$4E
        ldb #22
        jsr fill
        clra
        ldb #12
        jsr fill
        lda #$F5
        ldb #3
        jsr fill
        lda #$FB
        sta ,x+
        lda ,s
        clrb
        jsr fill        ; 256 bytes
        lda #$F7
        sta ,x+
        lda #$4E
        ldb #24
        jsr fill
        puls a
        inca
        cmpa #19
        blo t1
        lda #$4E
        ldb #255
        jsr fill
        jsr fill
        lda #20
        ldb #1
        ldx #TRKBUF
        jsr WRTRK
        sta $0163
        ; read the new track's sectors back
        lda #1
v1      pshs a
        tfr a,b
        lda #20
        ldx #INBUF
        jsr RDSEC
        bne v3
        ldx #INBUF
        lda ,s
        clrb
v2      cmpa ,x+
        bne v3
        decb
        bne v2
        inc $0164
v3      puls a
        inca
        cmpa #19
        blo v1
        clr $FF40       ; motors off
        lda #'V'
        sta $0165
        rts

; A bytes of B (0 = 256) at X.
fill    sta ,x+
        decb
        bne fill
        rts

; A = 1 when the 256 bytes at X and Y are the same.
same    clrb
sa1     lda ,x+
        cmpa ,y+
        bne sa2
        decb
        bne sa1
        lda #1
        rts
sa2     clra
        rts
