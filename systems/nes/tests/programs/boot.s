; A minimal Disk System boot program for the tests. It asks for side B of disk 1 the
; way the firmware does (identifier pointer in $00/$01, header check at $E445), loads
; the side's first file through the drive registers, then looks for a save file after
; it: found, it loads that too ($0200 = 2); not found, it rewinds, loads the first file
; again and writes one right after it ($0200 = 1).
; $0200 = $FF when the disk ends too early. Then it plays a tone on the wavetable voice.

.segment "ZEROPAGE"
ident_ptr: .res 2       ; the header check reads the wanted side and disk through this
dst:       .res 2
cnt:       .res 2

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$83                ; disk and sound registers on
        sta $4023
        lda #<ident
        sta ident_ptr
        lda #>ident
        sta ident_ptr+1
        jsr check_header

        jsr load_first_file
        bcs fail

        ; A save file would follow within one gap; the timer bounds the search.
        lda #$FF
        sta $4020
        sta $4021
        lda #$02
        sta $4022
        ldx #$60                ; its header -> $0360
        ldy #$03
        lda #16
        jsr read_fixed
        lda #$00
        sta $4022
        bcs no_save
        ldx #$60
        jsr read_file_data
        bcs fail
        lda #2
        sta $0200
        jmp done

no_save:
        jsr load_first_file     ; back to the end of the first file
        bcs fail
        lda #<save_header
        sta dst
        lda #>save_header
        sta dst+1
        ldx #16
        jsr write_block
        lda #<save_data
        sta dst
        lda #>save_data
        sta dst+1
        ldx #9
        jsr write_block
        lda #1
        sta $0200
        jmp done

fail:
        lda #$FF
        sta $0200
done:
        lda #$2E                ; park the head
        sta $4025
        jsr play_tone
forever:
        jmp forever

; Rewinds and loads the side's first file; carry set on failure.
load_first_file:
        lda #$2E                ; head parked, read mode
        sta $4025
        lda #$2D                ; motor on, head moving
        sta $4025
        ldx #$00                ; disk information -> $0300
        ldy #$03
        lda #56
        jsr read_fixed
        bcs @out
        ldx #$40                ; file amount -> $0340
        ldy #$03
        lda #2
        jsr read_fixed
        bcs @out
        ldx #$50                ; file header -> $0350
        ldy #$03
        lda #16
        jsr read_fixed
        bcs @out
        ldx #$50
        jsr read_file_data
@out:
        rts

; Reads A bytes of the next block to Y:X. Carry set when the disk (or the timer) ends
; the search.
read_fixed:
        stx dst
        sty dst+1
        sta cnt
        lda #0
        sta cnt+1
        jmp read_block

; Reads the file data block described by the header at $03XX (X): the block code goes
; to load address - 1, the data to the load address.
read_file_data:
        sec
        lda $030B,x
        sbc #1
        sta dst
        lda $030C,x
        sbc #0
        sta dst+1
        clc
        lda $030D,x
        adc #1
        sta cnt
        lda $030E,x
        adc #0
        sta cnt+1
        ; fall through

read_block:
        lda #$6D                ; transfer on: wait for the gap-end mark
        sta $4025
        ldy #0
@loop:
        lda cnt
        ora cnt+1
        beq @crc
        jsr read_byte
        bcs @end
        sta (dst),y
        inc dst
        bne :+
        inc dst+1
:       lda cnt
        bne :+
        dec cnt+1
:       dec cnt
        jmp @loop
@crc:
        jsr read_byte
        bcs @end
        jsr read_byte
        bcs @end
        lda #$2D                ; transfer off: the next block needs its own mark
        sta $4025
        clc
        rts
@end:
        lda #$2D
        sta $4025
        sec
        rts

read_byte:
        lda $4030
        bmi @got
        and #$41                ; end of disk or timer
        beq read_byte
        sec
        rts
@got:
        lda $4031
        clc
        rts

; Writes a short gap, the mark, X bytes from (dst) and the CRC.
write_block:
        lda #$00
        sta $4024
        lda #$29                ; write mode, transfer off: gap bytes
        sta $4025
        ldy #8
@gap:
        jsr wait_byte
        dey
        bne @gap
        lda #$80
        sta $4024
        lda #$69                ; transfer on: the mark and the block go into the CRC
        sta $4025
        ldy #0
@data:
        jsr wait_byte
        lda (dst),y
        sta $4024
        iny
        dex
        bne @data
        jsr wait_byte
        lda #$79                ; the CRC, low byte first
        sta $4025
        jsr wait_byte
        jsr wait_byte
        lda #$29
        sta $4025
        rts

wait_byte:
        lda $4030
        bpl wait_byte
        rts

; A square wave on the wavetable voice at pitch $400 (CPU clock x $400 / 2^22, about
; 437 Hz), full volume, no modulation.
play_tone:
        lda #$80                ; wave RAM writable
        sta $4089
        ldx #0
@fill:
        lda #63
        cpx #32
        bcc :+
        lda #0
:       sta $4040,x
        inx
        cpx #64
        bne @fill
        lda #$00                ; wave RAM locked, master volume 1
        sta $4089
        lda #$A0                ; envelope off, gain 32
        sta $4080
        lda #$80                ; modulator halted
        sta $4087
        lda #$00
        sta $4082
        lda #$04                ; pitch $400, wave running
        sta $4083
        rts

nmi:
irq:
        rti

.segment "HOOK"
check_header:                   ; $E445: where the firmware compares the disk header
        rts

; Manufacturer, name, type, revision, side 1 (B), disk 0, then three more bytes.
ident:
        .byte $01, "TST", $20, $00, $01, $00, $00, $00

save_header:
        .byte $03, $01, $05, "SAVEDATA"
        .word $7000, 8
        .byte $00
save_data:
        .byte $04, "PROGRESS"

.segment "VECTORS"
        .word nmi, reset, irq
