; Self-checking 65C816 program. Starts from the reset vector in emulation mode, runs
; its checks in order and ends with STP. RESULT ($00:0FF0) reads $01 when every check
; passed, otherwise the number of the first failing check; STEP ($0FF1) is the check
; running.

.p816
.macpack longbranch

RESULT   = $0FF0
STEP     = $0FF1
savedP   = $0FE0
savedRet = $0FE1        ; two bytes
handlerP = $0FE3
which    = $0FE4
saveA    = $0FE5
src      = $011000      ; block move buffers in bank 1

.macro check n
        .a8
        lda #n
        sta STEP
.endmacro

.segment "CODE"

reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$80
        sta RESULT

; ---- 2: decimal ADC and SBC, 8 bits, valid and invalid digits -------------------
        check 2
        clc
        xce
        rep #$10
        .i16
        ldx #0
dec8:   cpx #table8end - table8
        jeq dec8done
        lda table8+0,x
        bne @sub
        lda table8+3,x
        lsr a
        lda table8+1,x
        sed
        adc table8+2,x
        bra @check
@sub:   lda table8+3,x
        lsr a
        lda table8+1,x
        sed
        sbc table8+2,x
@check: php
        cld
        cmp table8+4,x
        jne fail
        pla
        and #$C3
        cmp table8+5,x
        jne fail
        inx
        inx
        inx
        inx
        inx
        inx
        bra dec8
dec8done:

; ---- 3: decimal ADC and SBC, 16 bits ----------------------------------------------
        check 3
        rep #$20
        .a16
        ldx #0
dec16:  cpx #table16end - table16
        jeq dec16done
        lda table16+0,x
        bne @sub
        lda table16+2,x
        lsr a
        lda table16+4,x
        sed
        adc table16+6,x
        bra @check
@sub:   lda table16+2,x
        lsr a
        lda table16+4,x
        sed
        sbc table16+6,x
@check: php
        cld
        cmp table16+8,x
        jne fail
        sep #$20
        .a8
        pla
        and #$83
        cmp table16+10,x
        jne fail
        rep #$20
        .a16
        txa
        clc
        adc #12
        tax
        bra dec16
dec16done:
        sep #$20
        .a8

; ---- 4: REP, SEP and XCE switches and the high bytes they clear -----------------
        check 4
        rep #$30
        .a16
        .i16
        ldx #$1234
        ldy #$5678
        sep #$10                ; 8-bit index clears both high bytes
        .i8
        rep #$10
        .i16
        cpx #$0034
        jne fail
        cpy #$0078
        jne fail
        ldx #$ABCD
        lda #$1FF0
        tcs
        sec
        xce                     ; into emulation: old e (0) into carry
        .a8
        .i8
        jcs fail
        rep #$30                ; no effect on M and X in emulation
        php
        pla
        and #$30
        cmp #$30
        jne fail
        clc
        xce                     ; back to native with M and X still set
        jcc fail
        php
        pla
        and #$30
        cmp #$30
        jne fail
        rep #$30
        .a16
        .i16
        cpx #$00CD
        jne fail
        tsc
        cmp #$01F0
        jne fail
        lda #$80FF              ; TAX with 16-bit index takes all of A
        sep #$20
        .a8
        tax
        rep #$20
        .a16
        cpx #$80FF
        jne fail
        lda #$01FF
        tcs

; ---- 5: the emulation stack at $0100, page-wrapped and page-free ------------------
        sep #$30
        .a8
        .i8
        check 5
        sec
        xce
        ldx #$00
        txs                     ; S = $0100
        lda #$5A
        pha                     ; page-wrapped: writes $0100, S wraps to $01FF
        tsx
        cpx #$FF
        jne fail
        lda $0100
        cmp #$5A
        jne fail
        ldx #$00
        txs
        lda #$12
        xba
        lda #$34
        tcd                     ; D = $1234
        phd                     ; page-free: $0100 and $00FF, then S back in page 1
        tsx
        cpx #$FE
        jne fail
        lda $0100
        cmp #$12
        jne fail
        lda a:$00FF             ; absolute: D is not zero here
        cmp #$34
        jne fail
        lda #$00
        xba
        lda #$00
        tcd
        lda #$66
        sta $0100
        lda #$77
        sta $0200
        ldx #$FF
        txs
        pla                     ; page-wrapped pull from $0100
        cmp #$66
        jne fail
        ldx #$FF
        txs
        plb                     ; page-free pull from $0200, S back to $0100
        tsx
        cpx #$00
        jne fail
        phb
        pla
        cmp #$77
        jne fail
        lda #$00
        pha
        plb
        ldx #$FF
        txs

; ---- 6: overlapping block moves --------------------------------------------------
        check 6
        clc
        xce
        rep #$30
        .a16
        .i16
        jsr fillSource
        lda #13                 ; 14 bytes down by two: MVN reads ahead of its writes
        ldx #.loword(src) + 2
        ldy #.loword(src)
        mvn #^src, #^src
        cmp #$FFFF
        jne fail
        cpx #.loword(src) + 16
        jne fail
        sep #$20
        .a8
        phb
        pla
        cmp #^src
        jne fail
        ldx #0
@down:  txa
        clc
        adc #2
        cmp f:src,x
        jne fail
        inx
        cpx #14
        bne @down
        lda f:src + 14
        cmp #14
        jne fail
        rep #$20
        .a16
        jsr fillSource
        lda #13                 ; 14 bytes up by two: MVP from the top
        ldx #.loword(src) + 13
        ldy #.loword(src) + 15
        mvp #^src, #^src
        cpy #.loword(src) + 1
        jne fail
        sep #$20
        .a8
        ldx #0
@up:    txa
        cmp f:src + 2,x
        jne fail
        inx
        cpx #14
        bne @up
        rep #$20
        .a16
        jsr fillSource
        lda #14                 ; MVN one byte up: the first byte fills the block
        ldx #.loword(src)
        ldy #.loword(src) + 1
        mvn #^src, #^src
        sep #$20
        .a8
        ldx #0
@fill:  lda f:src,x
        jne fail
        inx
        cpx #16
        bne @fill
        phk
        plb

; ---- 7: BRK and COP in native mode ------------------------------------------------
        check 7
        sep #$20
        rep #$10                ; bit 4 of the pushed status is the X flag: 0 here
        .a8
        .i16
        sed
        brk $42
brkNative:
        php
        pla
        and #$08                ; RTI brought D back
        jeq fail
        cld
        lda which
        cmp #1
        jne fail
        lda savedP
        and #$18
        cmp #$08
        jne fail
        lda handlerP
        and #$0C
        cmp #$04                ; I set, D clear in the handler
        jne fail
        rep #$20
        .a16
        lda savedRet
        cmp #brkNative
        jne fail
        sep #$20
        .a8
        cop $17
copNative:
        lda which
        cmp #2
        jne fail
        rep #$20
        .a16
        lda savedRet
        cmp #copNative
        jne fail
        sep #$30
        .a8
        .i8

; ---- 8: BRK and COP in emulation mode ---------------------------------------------
        check 8
        sec
        xce
        sed
        brk $42
brkEmu: php
        pla
        and #$08
        jeq fail
        cld
        lda which
        cmp #3
        jne fail
        lda savedP
        and #$18
        cmp #$18                ; bit 4 set by BRK in emulation mode
        jne fail
        lda handlerP
        and #$0C
        cmp #$04
        jne fail
        lda savedRet
        cmp #<brkEmu
        jne fail
        lda savedRet + 1
        cmp #>brkEmu
        jne fail
        cop $17
copEmu: lda which
        cmp #4
        jne fail
        lda savedRet
        cmp #<copEmu
        jne fail

; ---- done --------------------------------------------------------------------------
        lda #$01
        sta RESULT
        stp

fail:   sep #$20
        .a8
        lda STEP
        sta RESULT
        stp

; 16 bytes 0..15 at src (16-bit A and X).
        .a16
        .i16
fillSource:
        ldx #0
        sep #$20
        .a8
@loop:  txa
        sta f:src,x
        inx
        cpx #16
        bne @loop
        rep #$20
        .a16
        rts

; Interrupt handlers: note the stacked status and return address, then return.
; Entered with 8-bit A (every BRK and COP above runs with M set).
        .a8
.macro handler id
        sta saveA
        lda 1,s
        sta savedP
        lda 2,s
        sta savedRet
        lda 3,s
        sta savedRet + 1
        php
        pla
        sta handlerP
        lda #id
        sta which
        lda saveA
        rti
.endmacro
brkNativeHandler:  handler 1
copNativeHandler:  handler 2
brkEmuHandler:     handler 3
copEmuHandler:     handler 4
unexpected:
        lda #$FF
        sta RESULT
        stp

; op (0 ADC, 1 SBC), A, operand, carry in, result, expected N V - - - - Z C
table8:
        .byte 0, $99, $01, 0, $00, $03
        .byte 0, $79, $00, 1, $80, $C0
        .byte 0, $50, $50, 0, $00, $43
        .byte 0, $58, $46, 1, $05, $41
        .byte 0, $99, $99, 1, $99, $C1
        .byte 0, $0F, $01, 0, $16, $00
        .byte 1, $00, $01, 1, $99, $80
        .byte 1, $46, $12, 1, $34, $01
        .byte 1, $40, $13, 1, $27, $01
        .byte 1, $32, $02, 0, $29, $01
        .byte 1, $80, $01, 1, $79, $41
        .byte 1, $00, $0F, 0, $9A, $80
table8end:

; op, carry in, A, operand, result, expected N - - - - - Z C
table16:
        .word 0, 0, $9999, $0001, $0000, $03
        .word 0, 0, $1234, $8766, $0000, $03
        .word 1, 1, $0000, $0001, $9999, $80
        .word 1, 1, $1000, $0001, $0999, $01
table16end:

.segment "VECTORS"
        .word unexpected, unexpected                    ; $FFE0
        .word copNativeHandler, brkNativeHandler        ; $FFE4 COP, $FFE6 BRK
        .word unexpected, unexpected                    ; ABORT, NMI
        .word unexpected, unexpected                    ; -, IRQ
        .word unexpected, unexpected                    ; $FFF0
        .word copEmuHandler, unexpected                 ; $FFF4 COP
        .word unexpected, unexpected                    ; ABORT, NMI
        .word reset, brkEmuHandler                      ; $FFFC RESET, $FFFE IRQ/BRK
