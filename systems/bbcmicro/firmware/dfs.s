; The stand-in DFS of this project's BBC Micro (paged ROM slot 0). It drives the 8271
; in non-DMA mode: every data byte raises the NMI, whose handler (copied to $0D00)
; moves the byte between the data register and memory; the command's end raises it
; once more with the result. Entries: init, read the catalogue, find a file by NAME,
; load it, write one sector.
.include "hardware.inc"

.segment "CODE"
.org $8000
    rts                 ; language entry (none)
    nop
    nop
    rts                 ; service entry (none)
    nop
    nop
    .byte $82, copyright - $8000, 1
title:
    .byte "DFS"
copyright:
    .byte 0, "(C)", 0
title_end:
    .res $8020 - *, $EA
    jmp init
    jmp readcat
    jmp find
    jmp load
    jmp write

init:
    ldx #nmi_end - nmi - 1
@copy:
    lda nmi,x
    sta NMI_RAM,x
    dex
    bpl @copy
    lda #$3A            ; write special register: mode = non-DMA
    ldx #$17
    ldy #$01
    jsr command2
    rts

; A command with parameters X and Y (both given).
command2:
    sta FDC_STAT
    stx FDC_RES
    sty FDC_RES
    rts

; Reads the catalogue's two sectors into CAT.
readcat:
    lda #<CAT
    sta ptr
    lda #>CAT
    sta ptr+1
    lda #0
    sta rem
    sta track
    sta sector
    lda #2
    sta rem+1
    lda #$22
    jmp transfer

; Starts read data (dir 0) or write data (dir 1) of A's count at track/sector and
; waits for the result (in A, Z set when it is 0).
transfer:
    pha
    lda #0
    sta done
    lda dir
    beq @read
    lda #$0B
    bne @go
@read:
    lda #$13
@go:
    sta FDC_STAT
    lda track
    sta FDC_RES
    lda sector
    sta FDC_RES
    pla
    sta FDC_RES
@wait:
    lda done
    beq @wait
    lda result
    rts

; NAME (directory, seven characters) -> the catalogue entry's offset in file, its load
; and execution addresses and length; carry set when not found.
find:
    jsr readcat
    ldx #0
@entry:
    cpx CAT+$105
    bcs @none
    ldy #0
@char:
    lda CAT+8,x
    and #$7F
    cpy #7
    bne @cmp
    cmp NAME            ; the eighth byte is the directory
    beq @found
    bne @next
@cmp:
    cmp NAME+1,y
    bne @next
    inx
    iny
    bne @char
@next:
    txa
    and #$F8
    clc
    adc #8
    tax
    bne @entry
@none:
    sec
    rts
@found:
    txa
    and #$F8
    tax
    stx file
    lda CAT+$108,x
    sta loadAd
    lda CAT+$109,x
    sta loadAd+1
    lda CAT+$10A,x
    sta execAd
    lda CAT+$10B,x
    sta execAd+1
    lda CAT+$10C,x
    sta length
    lda CAT+$10D,x
    sta length+1
    clc
    rts

; Loads `length` bytes of the file found into loadAd, one sector per command.
load:
    ldx file
    lda CAT+$10F,x
    sta lba
    lda CAT+$10E,x
    and #3
    sta lba+1
    lda loadAd
    sta ptr
    lda loadAd+1
    sta ptr+1
    lda length
    sta rem
    lda length+1
    sta rem+1
    lda #0
    sta dir
@sector:
    lda rem
    ora rem+1
    beq @out
    jsr place
    lda #$21
    jsr transfer
    inc lba
    bne @sector
    inc lba+1
    bne @sector
@out:
    rts

; track, sector = lba / 10, lba mod 10.
place:
    lda lba
    sta tmp
    lda lba+1
    sta tmp+1
    ldx #0
@sub:
    lda tmp
    sec
    sbc #10
    tay
    lda tmp+1
    sbc #0
    bcc @done
    sta tmp+1
    sty tmp
    inx
    bne @sub
@done:
    stx track
    lda tmp
    sta sector
    rts

; Writes the 256 bytes at ptr to track/sector; result in A.
write:
    lda #1
    sta dir
    lda #$21
    jsr transfer
    pha
    lda #0
    sta dir
    pla
    rts

; The NMI handler, run from $0D00.
nmi:
    pha
    tya
    pha
    lda FDC_STAT
    and #$04
    beq @status
    ldy #0
    lda dir
    bne @write
    lda rem
    ora rem+1
    beq @skip
    lda FDC_DATA
    sta (ptr),y
    lda rem
    bne @low
    dec rem+1
@low:
    dec rem
    jmp @advance
@skip:
    lda FDC_DATA
    jmp @out
@write:
    lda (ptr),y
    sta FDC_DATA
@advance:
    inc ptr
    bne @out
    inc ptr+1
    jmp @out
@status:
    lda FDC_STAT
    and #$08
    beq @out
    lda FDC_RES
    sta result
    lda #$FF
    sta done
@out:
    pla
    tay
    pla
    rti
nmi_end:
