; A KERNAL of our own: sets up the processor port, the CIAs and the VIC-II, clears the
; screen, then starts BASIC through its cold-start word at 0xA000. It offers CHROUT,
; GETIN and LOAD at their usual addresses and a jiffy-clock interrupt from CIA 1 timer A
; that also scans the keyboard into the buffer.
;
; LOAD reads tapes in a pulse code of our own, timing the CIA 1 FLAG edges with timer B:
; a pulse of 512 cycles is a 0 bit, 1024 a 1 bit, 1536 a sync mark. A block is at least
; 16 short pulses, a sync mark and its bytes, least significant bit first. The header
; block holds the type, the start and the end address (5 bytes); the data block follows
; after a leader of its own. Between the two the motor stops until the Commodore key.
.include "system.inc"

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$37                ; data before direction, so the ROMs stay in
        sta $01
        lda #$2F
        sta $00
        lda #0
        ldx #2
@zero:  sta $00,x
        inx
        bne @zero
@pages: sta $0200,x
        sta $0300,x
        inx
        bne @pages
        ; CIAs quiet, then CIA 1 timer A at 1/60 s for the clock
        lda #$7F
        sta $DC0D
        sta $DD0D
        lda #0
        sta $DC0E
        sta $DC0F
        sta $DD0E
        sta $DD0F
        sta $DC03
        lda $DC0D
        lda $DD0D
        lda #$7F                ; keyboard columns idle high, so the joystick reads
        sta $DC00
        lda #$FF
        sta $DC02
        lda #$3F
        sta $DD02
        lda #$97                ; VIC-II bank 0
        sta $DD00
        lda #$25
        sta $DC04
        lda #$40
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$11
        sta $DC0E
        ldx #vicEnd - vicInit - 1
@vic:   lda vicInit,x
        sta $D011,x
        dex
        bpl @vic
        lda #0
        sta $D418
        lda #4
        sta SCREENPAGE
        lda #14
        sta COLOUR
        lda #1
        sta BLINK
        ldx #5
@vec:   lda vectors,x
        sta IRQVEC,x
        dex
        bpl @vec
        ; an empty BASIC program at 0x0801
        lda #$01
        sta TXTTAB
        lda #$08
        sta TXTTAB + 1
        sta VARTAB + 1
        lda #$03
        sta VARTAB
        lda #0
        sta $0800
        sta $0801
        sta $0802
        jsr clear
        cli
        jmp ($A000)

; VIC-II registers 0x11 to 0x21: text mode, 25 rows, 40 columns, screen 0x0400, characters 0x1000.
vicInit:
        .byte $1B, $00, $00, $00, $00, $C8, $00, $14, $FF, $00, $00, $00, $00, $00, $00, $0E, $06
vicEnd:
vectors:
        .word irqDefault, brkDefault, nmiDefault

.define SCREENHI SCREENPAGE
.define COLOURHI #$D8
CLEARPAGES = 4
COLOURFLOOR = $D8           ; colour RAM starts at $D800, above every screen
        .include "screen.s"

        .include "chrout.s"

        .include "getin.s"

irqDefault:
        inc JIFFY + 2
        bne @ack
        inc JIFFY + 1
        bne @ack
        inc JIFFY
@ack:   lda $DC0D
        jsr scanKeys
        pla
        tay
        pla
        tax
        pla
        rti

; Puts the character of a newly pressed key into the keyboard buffer; held keys and
; keys without a character (shifts, CTRL, the Commodore key) add nothing.
scanKeys:
        ldy #0
@row:   lda rowSelect,y
        sta $DC00
        lda $DC01
        eor #$FF
        beq @next
        sta KEYBITS
        tya
        asl a
        asl a
        asl a
        tax
@bit:   lsr KEYBITS
        bcc @skip
        lda keyChars,x
        bne @have
@skip:  inx
        lda KEYBITS
        bne @bit
@next:  iny
        cpy #8
        bne @row
        lda #0
@have:  ldx #$7F                ; back to the idle row, so control port 2 reads clean
        stx $DC00
        cmp LASTKEY
        beq @done
        sta LASTKEY
        tax
        beq @done
        ldx KEYCOUNT
        cpx #10
        bcs @done
        sta KEYBUF,x
        inc KEYCOUNT
@done:  rts

rowSelect:
        .byte $FE, $FD, $FB, $F7, $EF, $DF, $BF, $7F
; Characters of the 64 matrix positions (row * 8 + column), 0 for none.
keyChars:
        .byte $14, $0D, 0, 0, 0, 0, 0, 0
        .byte "3WA4ZSE", 0
        .byte "5RD6CFTX"
        .byte "7YG8BHUV"
        .byte "9IJ0MKON"
        .byte "+PL-.:@,"
        .byte 0, "*;", 0, 0, "=", 0, "/"
        .byte "1", 0, 0, "2 ", 0, "Q", 0

brkDefault:
        ldx #$FF
        txs
        cli
        jmp ($A002)

nmiDefault:
        pha
        lda $DD0D
        pla
        rti

nmi:
        jmp (NMIVEC)

; Prints the zero-terminated message at offset X of the messages.
message:
        lda messages,x
        beq @done
        jsr chrout
        inx
        bne message
@done:  rts

messages:
msgPlay = * - messages
        .byte "PRESS PLAY ON TAPE", $0D, 0
msgFound = * - messages
        .byte "FOUND", $0D, 0
msgLoading = * - messages
        .byte "LOADING", $0D, 0

.segment "WAIT"
; The wait after the header: the motor is off until the Commodore key (row 7, column 5).
waitKey:
        lda #$7F
        sta $DC00
@key:   lda $DC01               ; 0xE4E2
        and #$20
        bne @key
        jmp loadData

.segment "TAPE"
load:
        lda $01                 ; bit 4 low while PLAY is down
        and #$10
        beq @play
        ldx #msgPlay
        jsr message
@wait:  lda $01
        and #$10
        bne @wait
@play:  sei
        lda IRQVEC
        sta IRQTMP
        lda IRQVEC + 1
        sta IRQTMP + 1
        lda #<tapeIRQ
        sta IRQVEC
        lda #>tapeIRQ
        sta IRQVEC + 1
        lda #$01                ; no clock interrupt while loading
        sta $DC0D
        lda #$90                ; FLAG interrupts
        sta $DC0D
        lda #$FF
        sta $DC06
        sta $DC07
        lda #$11                ; timer B counts from 0xFFFF
        sta $DC0F
        lda $DC0D
        lda #0
        sta GOTPULSE
        jsr motorOn
        cli
        lda #<TAPEBUF
        sta SAL
        lda #>TAPEBUF
        sta SAL + 1
        lda #<(TAPEBUF + 5)
        sta EAL
        lda #>(TAPEBUF + 5)
        sta EAL + 1
        jsr readBlock
        jsr motorOff
        ldx #msgFound
        jsr message
        jmp waitKey

loadData:
        ldx #msgLoading
        jsr message
        lda TAPEBUF + 1
        sta SAL
        lda TAPEBUF + 2
        sta SAL + 1
        lda TAPEBUF + 3
        sta EAL
        sta VARTAB
        lda TAPEBUF + 4
        sta EAL + 1
        sta VARTAB + 1
        jsr motorOn
        jsr readBlock
        jsr motorOff
        sei
        lda IRQTMP
        sta IRQVEC
        lda IRQTMP + 1
        sta IRQVEC + 1
        lda #$10
        sta $DC0D
        lda #$81
        sta $DC0D
        lda $DC0D
        lda #$7F
        sta $DC00
        cli
        clc
        rts

motorOn:
        lda $01
        and #$DF
        sta $01
        rts

motorOff:
        lda $01
        ora #$20
        sta $01
        rts

; Reads a block into SAL up to EAL: a leader of at least 16 short pulses, a sync mark,
; then the bytes.
readBlock:
@restart:
        lda #0
        sta LEADER
@lead:  jsr pulse
        cmp #1
        beq @restart
        bcs @sync
        inc LEADER
        bne @lead
        dec LEADER
        jmp @lead
@sync:  lda LEADER
        cmp #16
        bcc @restart
        ldy #0
@byte:  lda SAL
        cmp EAL
        lda SAL + 1
        sbc EAL + 1
        bcs @done
        jsr readByte
        sta (SAL),y
        inc SAL
        bne @byte
        inc SAL + 1
        jmp @byte
@done:  rts

readByte:
        ldx #8
@bit:   jsr pulse
        lsr a
        ror TAPEBYTE
        dex
        bne @bit
        lda TAPEBYTE
        rts

; Waits for the next pulse from the interrupt: 0 short, 1 long, 2 sync.
pulse:  lda GOTPULSE
        beq pulse
        lda #0
        sta GOTPULSE
        lda PULSEKIND
        rts

; A FLAG edge: the whole 256-cycle steps of timer B since the last edge give the pulse.
tapeIRQ:
        lda $DC0D
        and #$10
        beq @out
        lda $DC07
        ldx #$11
        stx $DC0F
        eor #$FF
        ldx #0
        cmp #3
        bcc @kind
        inx
        cmp #5
        bcc @kind
        inx
@kind:  stx PULSEKIND
        lda #1
        sta GOTPULSE
@out:   pla
        tay
        pla
        tax
        pla
        rti

.segment "IRQ"
        .include "irqentry.s"

.segment "TABLE"
        jmp chrout              ; 0xFFD2
        jmp load                ; 0xFFD5
        .res GETIN - $FFD5 - 3
        jmp getin               ; 0xFFE4

.segment "VECTORS"
        .word nmi, reset, irq
