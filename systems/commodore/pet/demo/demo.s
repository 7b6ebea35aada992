; The PET demo: a title, a message scrolling through the middle of the screen, a
; reversed bar sweeping back and forth and a tune on CB2 (the 6522's shift register
; running free at the rate of timer 2). Paced by the vertical sync on 6522 port B bit 5,
; so it runs alike on the user's ROMs and the stand-ins. Drawn for 40 columns.
VIA     = $E840
PORTB   = VIA + 0
T2L     = VIA + 8
SR      = VIA + 10
ACR     = VIA + 11
IER     = VIA + 14
SCREEN  = $8000
WIDTH   = 40
NOTEFRAMES = 12

frame   = $FB           ; frames shown, low byte
note    = $FC           ; place in the tune
hold    = $FD           ; frames left of the note
bar     = $FE           ; column of the bar
dir     = $FF           ; 1 or $FF (-1)
tmp     = $F9

.segment "LOADADDR"
        .word $0401

.segment "CODE"
        .word @end, 10          ; 10 SYS 1038
        .byte $9E, " 1038", 0
@end:   .word 0
start:
        .assert start = 1038, error, "the SYS address must follow the stub"
        ; clear the screen (1 KiB)
        ldx #0
        lda #$20
@clear: sta SCREEN,x
        sta SCREEN + $100,x
        sta SCREEN + $200,x
        sta SCREEN + $300,x
        inx
        bne @clear
        ; the title and the frame around it, as screen codes
        ldx #0
@title: lda title,x
        beq @titled
        jsr screenCode
        ora #$80                ; reversed
        sta SCREEN + 3 * WIDTH + 12,x
        inx
        bne @title
@titled:
        ldx #WIDTH - 1
@rule:  lda #'-'                ; a line of dashes above and below the scroller
        sta SCREEN + 10 * WIDTH,x
        sta SCREEN + 14 * WIDTH,x
        dex
        bpl @rule
        lda #0
        sta frame
        sta note
        sta bar
        lda #1
        sta hold
        sta dir
        lda #$7F
        sta IER                 ; no 6522 interrupts
        lda #$10                ; shift register free running at the timer 2 rate
        sta ACR

main:
        jsr waitSync
        inc frame
        jsr tune
        jsr scroller
        jsr sweep
        jmp main

; Waits for the start of the next vertical sync.
waitSync:
@in:    lda PORTB
        and #$20
        bne @in
@out:   lda PORTB
        and #$20
        beq @out
        rts

; ASCII capitals to screen codes.
screenCode:
        cmp #$40
        bcc @done
        and #$3F
@done:  rts

; Row 12: the message, moved one column every second frame.
scroller:
        lda frame
        lsr a
        sta tmp
        ldx #0
@put:   txa
        clc
        adc tmp
        and #63
        tay
        lda message,y
        jsr screenCode
        sta SCREEN + 12 * WIDTH,x
        inx
        cpx #WIDTH
        bne @put
        rts

; Row 20: a reversed bar of six cells bouncing between the sides.
sweep:
        ldx #WIDTH - 1
        lda #$20
@blank: sta SCREEN + 20 * WIDTH,x
        dex
        bpl @blank
        lda bar
        clc
        adc dir
        sta bar
        beq @turn
        cmp #WIDTH - 6
        bne @draw
@turn:  lda #0
        sec
        sbc dir
        sta dir
@draw:  ldx bar
        ldy #6
        lda #$A0
@cell:  sta SCREEN + 20 * WIDTH,x
        inx
        dey
        bne @cell
        rts

; Every NOTEFRAMES frames the next note: timer 2's low byte sets the pitch, 0 rests.
tune:
        dec hold
        bne @done
        lda #NOTEFRAMES
        sta hold
        ldx note
        lda notes,x
        beq @rest
        sta T2L
        lda #$0F                ; four low, four high: one wave a turn of the register
        sta SR
        bne @next
@rest:  sta SR
@next:  inx
        cpx #notesEnd - notes
        bne @keep
        ldx #0
@keep:  stx note
@done:  rts

; Timer values N for 1 MHz / (16 (N + 2)): C4 237, D4 211, E4 188, F4 177, G4 157, A4 140, C5 117.
notes:  .byte 237, 188, 157, 117, 157, 188, 237, 0
        .byte 211, 177, 140, 177, 211, 0, 237, 0
notesEnd:

title:  .byte "VANTILE PET", 0
message:
        .byte "*** HELLO FROM THE COMMODORE PET - TEXT, TIMING AND A CB2 TUNE "
