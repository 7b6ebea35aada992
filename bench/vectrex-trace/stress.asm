; Vectrex stress cartridge: random writes to the 6522's ports, timers, shift register,
; ACR and PCR and to the sound chip through it, at random intervals, with reads of the
; timers and flags kept in RAM. bench/vectrex-equality.sh assembles it with
; tools/as6809.py (base 0, size 4096); bench/vectrex-trace/VectrexFrameTrace.cpp runs it.

SEED    equ $C880           ; 2 bytes
PTR     equ $C882           ; 2 bytes: ring of reads at $C900-$C9FF

        org $0000
        fcc "g GCE 2026"
        fcb $80
        fdb tune
        fcb $F8,$50,$20,$D0
        fcc "STRESS"
        fcb $80
        fcb 0

start   lds #$CBEA
        lda #$D0
        tfr a,dp
        ldd #$5A3C
        std SEED
        ldd #$C900
        std PTR
        lda #$9F
        sta <$02            ; DDRB
        lda #$FF
        sta <$03            ; DDRA
loop    jsr rand
        anda #$1F
dly     deca
        bpl dly
        jsr rand
        anda #$07
        lsla
        ldx #table
        jmp [a,x]

rand    pshs b              ; eight steps of the 16-bit shift register: a fresh byte
        ldb #8
        lda SEED
r0      lsra
        ror SEED+1
        bcc r1
        eora #$B4
r1      decb
        bne r0
        sta SEED
        eora SEED+1
        puls b,pc

wport   jsr rand            ; ORB/ORA: beam, multiplexer, ramp, sound chip bus
        anda #$01
        tfr a,b
        jsr rand
        ldx #$D000
        sta b,x
        jmp loop

wtimer  bsr rand            ; T1 / T2 latches and counters, shift register
        anda #$07
        adda #$04
        tfr a,b
        jsr rand
        cmpb #$09
        bne wt1
        anda #$0F           ; keep the refresh period short
wt1     ldx #$D000
        sta b,x
        jmp loop

wctrl   jsr rand            ; ACR and PCR
        anda #$01
        adda #$0B
        tfr a,b
        jsr rand
        ldx #$D000
        sta b,x
        jmp loop

rvia    jsr rand
        anda #$0F
        tfr a,b
        ldx #$D000
        lda b,x
        ldx PTR
        sta ,x+
        cmpx #$CA00
        bne rv1
        ldx #$C900
rv1     stx PTR
        jmp loop

wier    jsr rand
        sta <$0E            ; IER
        jsr rand
        anda #$7F
        sta <$0D            ; IFR: clear
        jmp loop

sound   jsr rand            ; an AY register through port A: latch, then write
        anda #$0F
        sta <$01
        lda #$99
        sta <$00
        lda #$81
        sta <$00
        jsr rand
        sta <$01
        lda #$91
        sta <$00
        lda #$81
        sta <$00
        jmp loop

draw    jsr rand            ; a lit ramp: brightness, Y and X through the multiplexer
        sta <$01
        lda #$84
        sta <$00            ; channel 2 (brightness) sampled
        lda #$81
        sta <$00
        jsr rand
        sta <$01
        lda #$80
        sta <$00            ; channel 0: Y
        lda #$81
        sta <$00
        jsr rand
        sta <$01            ; X on the converter
        lda #$EE
        sta <$0C            ; PCR: lit
        lda #$01
        sta <$00            ; ramp on
        jsr rand
dr1     deca
        bne dr1
        lda #$81
        sta <$00            ; ramp off
        lda #$CE
        sta <$0C
        jmp loop

table   fdb wport,wtimer,wctrl,rvia,wier,sound,draw,draw

tune    fcb 0,0,0
