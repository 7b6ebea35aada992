; The stand-in MOS of this project's BBC Micro (16 KB at $C000). It sets up the VIAs,
; the addressable latch, the CRTC and the video ULA for mode 7, silences the sound chip
; through the slow data bus, reads SHIFT at BREAK to auto-boot the disc (boot option
; 3: the first line of !BOOT is run as a command; option 2: *RUN !BOOT), then keeps a
; command line that takes *RUN name, */name, *name (an unknown command runs the file of
; that name) and CHAIN"name" (a stand-in BASIC program is machine code run at its load
; address). Interrupts stay off; the keyboard is scanned
; once a field through port A.
.include "hardware.inc"

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$7F
    sta SYS_IER         ; no VIA interrupts
    sta USR_IER
    sta SYS_IFR
    lda #$0F
    sta SYS_DDRB        ; latch address and data on PB0-3
    ldx #7
@latch:
    txa                 ; every latch bit to 0 ...
    sta SYS_ORB
    dex
    bpl @latch
    lda #$08            ; ... then bit 0 high: sound writes off
    sta SYS_ORB
    lda #$0C            ; bit 4 high, bit 5 low: mode 7's screen size
    sta SYS_ORB
    lda #$7F
    sta SYS_DDRA
    jsr silence
    jsr mode7
    lda #0
    sta ROMSEL
    jsr DFS_INIT
    lda #<banner
    ldx #>banner
    jsr print
    ; SHIFT (column 0, row 0) held at power-on or BREAK: boot the disc.
    lda #$00
    sta SYS_ORA_NH
    lda SYS_ORA_NH
    bpl prompt
    jsr autoboot
prompt:
    lda #<prompt_text
    ldx #>prompt_text
    jsr print
    lda #0
    sta lineLen
    sta lastKey
edit:
    jsr waitField
    jsr scan
    cmp lastKey
    beq edit
    sta lastKey
    cmp #0
    beq edit
    cmp #13
    beq enter
    ldx lineLen
    cpx #60
    bcs edit
    sta LINE,x
    inc lineLen
    jsr putc
    jmp edit
enter:
    ldx lineLen
    lda #13
    sta LINE,x
    jsr newline
    jsr command
    lda #<bad_text
    ldx #>bad_text
    jsr print
    jmp prompt

; Runs the command at LINE; returns only when it is not understood or not found.
command:
    ldx #0
@space:
    lda LINE,x
    cmp #' '
    bne @word
    inx
    bne @space
@word:
    ldy #0
@run:
    lda LINE,x
    cmp run_word,y
    bne @chain0
    inx
    iny
    cpy #5
    bne @run
    jsr filename
    bcs @out
    jsr DFS_FIND
    bcs @out
    jsr DFS_LOAD
    jmp (execAd)
@chain0:
    ldx #0              ; start again for CHAIN"
@space2:
    lda LINE,x
    cmp #' '
    bne @w2
    inx
    bne @space2
@w2:
    ldy #0
@chain:
    lda LINE,x
    cmp chain_word,y
    bne @star
    inx
    iny
    cpy #6
    bne @chain
    jsr filename
    bcs @out
    jsr DFS_FIND
    bcs @out
    jsr DFS_LOAD
    jmp (loadAd)
@star:
    ; "*/name" is *RUN name, and so is "*name" for a command the MOS does not know.
    ldx #0
@space3:
    lda LINE,x
    cmp #' '
    bne @w3
    inx
    bne @space3
@w3:
    cmp #'*'
    bne @out
    inx
    lda LINE,x
    cmp #'/'
    bne @name
    inx
@space4:
    lda LINE,x
    cmp #' '
    bne @name
    inx
    bne @space4
@name:
    jsr filename
    bcs @out
    jsr DFS_FIND
    bcs @out
    jsr DFS_LOAD
    jmp (execAd)
@out:
    rts

; LINE from X: an optional "D." directory and up to 7 characters into NAME.
filename:
    lda #'$'
    sta NAME
    ldy #7
    lda #' '
@clear:
    sta NAME,y
    dey
    bne @clear
    lda LINE+1,x
    cmp #'.'
    bne @plain
    lda LINE,x
    sta NAME
    inx
    inx
@plain:
    ldy #1
@copy:
    lda LINE,x
    cmp #13
    beq @end
    cmp #'"'
    beq @end
    cmp #' '
    beq @end
    cpy #8
    bcs @end
    sta NAME,y
    inx
    iny
    bne @copy
@end:
    cpy #1
    beq @none
    clc
    rts
@none:
    sec
    rts

autoboot:
    jsr DFS_READCAT
    lda CAT+$106
    lsr
    lsr
    lsr
    lsr
    and #3
    cmp #2
    bcc @out
    pha
    ldx #7
@name:
    lda boot_name,x
    sta NAME,x
    dex
    bpl @name
    jsr DFS_FIND
    pla
    bcs @out
    cmp #3
    beq @exec
    jsr DFS_LOAD
    jmp (execAd)
@exec:
    ; The first line of !BOOT becomes the command line.
    lda length+1
    bne @long
    lda length
    cmp #60
    bcc @short
@long:
    lda #60
    sta length
    lda #0
    sta length+1
@short:
    lda #<LINE
    sta loadAd
    lda #>LINE
    sta loadAd+1
    lda #13
    sta LINE+60
    jsr DFS_LOAD
    ldx length
    lda #13
    sta LINE,x
    jmp command
@out:
    rts

silence:
    ldx #3
@ch:
    lda silent,x
    jsr sound
    dex
    bpl @ch
    rts

; A byte to the sound chip: onto the slow data bus, then the write enable pulsed low.
sound:
    pha
    lda #$FF
    sta SYS_DDRA
    pla
    sta SYS_ORA_NH
    lda #$00            ; latch bit 0 low: write
    sta SYS_ORB
    nop
    nop
    nop
    nop
    lda #$08            ; and high again
    sta SYS_ORB
    lda #$7F
    sta SYS_DDRA
    rts

mode7:
    ldx #13
@reg:
    stx CRTC_ADDR
    lda crtc7,x
    sta CRTC_DATA
    dex
    bpl @reg
    lda #$4B
    sta ULA_CTRL
    ; clear the screen at $7C00
    lda #' '
    ldx #0
@clr:
    sta $7C00,x
    sta $7D00,x
    sta $7E00,x
    sta $7F00,x
    inx
    bne @clr
    lda #$00
    sta cur
    lda #$7C
    sta cur+1
    rts

; Waits for the start of the next vertical sync (CA1 flag of the system VIA).
waitField:
    lda #$02
    sta SYS_IFR
@wait:
    lda SYS_IFR
    and #$02
    beq @wait
    rts

; The first key held in rows 1-7 as a character (0 for none); SHIFT selects the
; shifted meaning.
scan:
    lda #$00
    sta SYS_ORA_NH
    lda SYS_ORA_NH
    and #$80
    sta shifted
    ldx #$10            ; row 1, column 0
@key:
    stx SYS_ORA_NH
    lda SYS_ORA_NH
    bmi @found
    inx
    txa
    and #$0F
    cmp #10
    bcc @key
    txa
    and #$F0
    clc
    adc #$10
    tax
    cmp #$80
    bcc @key
    lda #0
    rts
@found:
    ; index = row * 10 + column
    txa
    and #$0F
    sta tmp
    txa
    lsr
    lsr
    lsr
    lsr
    tay
    lda #0
@mul:
    dey
    bmi @sum
    clc
    adc #10
    bne @mul
@sum:
    clc
    adc tmp
    tax
    lda shifted
    bmi @shift
    lda keys_plain-10,x
    rts
@shift:
    lda keys_shift-10,x
    rts

; Prints the zero-terminated text at A (low), X (high).
print:
    sta tmp+2
    stx tmp+3
    ldy #0
@next:
    lda (tmp+2),y
    beq @out
    cmp #13
    bne @char
    tya
    pha
    jsr newline
    pla
    tay
    iny
    bne @next
@char:
    tya
    pha
    lda (tmp+2),y
    jsr putc
    pla
    tay
    iny
    bne @next
@out:
    rts

putc:
    ldy #0
    sta (cur),y
    inc cur
    bne @ok
    inc cur+1
@ok:
    rts

newline:
    ; next multiple of 40 from $7C00
    lda cur
    sec
    sbc #$00
    sta tmp
    lda cur+1
    sbc #$7C
    sta tmp+1
@sub:
    lda tmp
    sec
    sbc #40
    sta tmp
    lda tmp+1
    sbc #0
    sta tmp+1
    bcs @sub
    lda cur
    sec
    sbc tmp
    sta cur
    lda cur+1
    sbc tmp+1
    sta cur+1
    lda cur+1
    cmp #$7F
    bcc @ok
    lda cur
    cmp #$E8
    bcc @ok
    lda #$00            ; past the last row: back to the top
    sta cur
    lda #$7C
    sta cur+1
@ok:
    rts

irq:
    rti

crtc7:
    .byte 63, 40, 51, $24, 30, 2, 25, 27, $93, 18, $72, $13, $28, $00
silent:
    .byte $9F, $BF, $DF, $FF
banner:
    .byte 141, 131, "Vantile stand-in MOS", 13, 141, 131, "Vantile stand-in MOS", 13, 13, 0
prompt_text:
    .byte ">", 0
bad_text:
    .byte "Not found", 13, 0
run_word:
    .byte "*RUN "
chain_word:
    .byte "CHAIN", '"'
boot_name:
    .byte "$!BOOT  "
; Characters by row (1-7) and column (0-9), as the keyboard matrix lays them out.
keys_plain:
    .byte "Q345", 0, "8", 0, "-^", 0
    .byte 0, "WET7I90_", 0
    .byte "12DR6UOP[", 0
    .byte 0, "AXFYJK@:", 13
    .byte 0, "SCGHNL;]", 127
    .byte 9, "Z VBM,./", 0
    .byte 27, 0, 0, 0, 0, 0, 0, 0, "\", 0
keys_shift:
    .byte "Q#$%", 0, "(", 0, "=~", 0
    .byte 0, "WET'I)0_", 0
    .byte "!", '"', "DR&UOP{", 0
    .byte 0, "AXFYJK@*", 13
    .byte 0, "SCGHNL+}", 127
    .byte 9, "Z VBM<>?", 0
    .byte 27, 0, 0, 0, 0, 0, 0, 0, "|", 0

.segment "VECTORS"
    .word NMI_RAM, reset, irq
