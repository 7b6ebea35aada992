; vantile-demo.vec: the project's own Vectrex cartridge. It drives the 6522 itself
; (no system ROM calls): a square that the stick (or the pad) moves, a cross at the
; centre, and a tune on the AY-3-8910's channel A. Button 1 puts the square back.

ORB     equ $00             ; adapter registers, direct page $D0
ORA     equ $01
DDRB    equ $02
DDRA    equ $03
T2L     equ $08
T2H     equ $09
ACR     equ $0B
PCR     equ $0C
IFR     equ $0D

POSX    equ $C880           ; square position, signed
POSY    equ $C881
LOOPS   equ $C882           ; ramp length in 8-cycle loops
LEFT    equ $C883           ; frames left of this note
NOTE    equ $C884           ; 2 bytes: tune pointer
PCRON   equ $C886           ; PCR value while ramping: $EE lit, $CE dark

        org $0000
        fcc "g GCE 2026"
        fcb $80
        fdb tune
        fcb $F8,$50,$20,$D0
        fcc "VANTILE DEMO"
        fcb $80
        fcb 0

start   lds #$CBEA
        lda #$D0
        tfr a,dp
        lda #$9F
        sta <DDRB
        lda #$FF
        sta <DDRA
        clr <ACR
        lda #$81
        sta <ORB            ; ramp off, multiplexer off
        clr <ORA
        lda #$82
        sta <ORB            ; zero reference 0
        lda #$81
        sta <ORB
        clr POSX
        clr POSY
        ldx #tune
        stx NOTE
        lda #1
        sta LEFT
        lda #7              ; mixer: tone A only, port A input
        ldb #$3E
        lbsr ay
        lda #8              ; channel A volume
        ldb #$0F
        lbsr ay
        lda #$30            ; display refresh every 30,000 cycles
        sta <T2L
        lda #$75
        sta <T2H

frame   lda <IFR
        bita #$20
        beq frame
        lda #$30
        sta <T2L
        lda #$75
        sta <T2H
        lbsr music
        lbsr stick
        ; the cross at the centre
        lbsr zero
        lda #$50
        lbsr bright
        lda #4
        sta LOOPS
        lda #$EE
        sta PCRON
        lda #0
        ldb #40
        lbsr ramp
        lda #0
        ldb #-80
        lbsr ramp
        lbsr zero
        lda #40
        ldb #0
        lbsr ramp
        lda #-80
        ldb #0
        lbsr ramp
        ; the square: a dark move to its corner, then four lit sides
        lbsr zero
        lda #16
        sta LOOPS
        lda #$CE
        sta PCRON
        lda POSY
        ldb POSX
        lbsr ramp
        lda #$7F
        lbsr bright
        lda #$EE
        sta PCRON
        lda #4
        sta LOOPS
        lda #0
        ldb #80
        lbsr ramp
        lda #80
        ldb #0
        lbsr ramp
        lda #0
        ldb #-80
        lbsr ramp
        lda #-80
        ldb #0
        lbsr ramp
        lbra frame

; AY register A = B: latch the number, then write the value.
ay      sta <ORA
        lda #$99
        sta <ORB            ; BDIR and BC1: latch address
        lda #$81
        sta <ORB
        stb <ORA
        lda #$91
        sta <ORB            ; BDIR: write
        lda #$81
        sta <ORB
        rts

; The next note of the tune when this one is over: 25 frames each.
music   dec LEFT
        bne mdone
        lda #25
        sta LEFT
        ldx NOTE
        ldd ,x++
        bne mplay
        ldx #tune
        ldd ,x++
mplay   stx NOTE
        pshs a
        lda #0              ; fine period
        lbsr ay
        puls b
        lda #1              ; coarse period
        lbsr ay
mdone   rts

; Tone periods of a 1.5 MHz AY (clock / 16 / frequency), ended by 0.
tune    fdb 213,179,142,120,142,179,0

; The stick through the comparator: against +64 and -64 on each axis; button 1
; (AY port A bit 0, low when held) centres the square.
stick   lda #$81            ; channel 0: player 1 horizontal
        sta <ORB
        lda #$40
        sta <ORA
        lda <ORB
        bita #$20
        beq s1
        inc POSX
s1      lda #$C0
        sta <ORA
        lda <ORB
        bita #$20
        bne s2
        dec POSX
s2      lda #$83            ; channel 1: player 1 vertical
        sta <ORB
        lda #$40
        sta <ORA
        lda <ORB
        bita #$20
        beq s3
        inc POSY
s3      lda #$C0
        sta <ORA
        lda <ORB
        bita #$20
        bne s4
        dec POSY
s4      lda #$81
        sta <ORB
        lda #14             ; read the buttons
        sta <ORA
        lda #$99
        sta <ORB
        lda #$81
        sta <ORB
        clr <DDRA
        lda #$89            ; BC1: read
        sta <ORB
        lda <ORA
        ldb #$81
        stb <ORB
        ldb #$FF
        stb <DDRA
        bita #$01
        bne s5
        clr POSX
        clr POSY
s5      ldb POSX            ; keep the square on the screen
        cmpb #80
        ble s6
        ldb #80
s6      cmpb #-80
        bge s7
        ldb #-80
s7      stb POSX
        ldb POSY
        cmpb #80
        ble s8
        ldb #80
s8      cmpb #-80
        bge s9
        ldb #-80
s9      stb POSY
        rts

; Beam to the centre, dark.
zero    lda #$CC            ; CA2 low: zero the integrators; CB2 low: dark
        sta <PCR
        ldb #4
z1      decb
        bne z1
        lda #$CE
        sta <PCR
        rts

; Brightness A through multiplexer channel 2.
bright  sta <ORA
        lda #$84
        sta <ORB
        lda #$81
        sta <ORB
        rts

; One ramp: vertical velocity A, horizontal B, LOOPS × 11 cycles, lit as PCRON says.
ramp    sta <ORA
        lda #$80            ; multiplexer on channel 0: vertical velocity
        sta <ORB
        lda #$81
        sta <ORB
        stb <ORA            ; the converter: horizontal velocity
        lda PCRON
        sta <PCR
        ldb LOOPS
        lda #$01            ; ramp on
        sta <ORB
r1      nop
        nop
        nop
        decb
        bne r1
        lda #$81            ; ramp off
        sta <ORB
        lda #$CE
        sta <PCR
        rts
