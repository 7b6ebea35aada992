; A stand-in operating system for the 400/800 (10 KB, assembled without XL) and the
; XL/XE (16 KB, with XL). It clears memory, starts a cartridge through the start
; address at the top of its window, or else boots a disk: it reads sector 1 over the
; serial bus (byte 1: sectors to load, bytes 2-3: load address), reads the rest of
; the boot sectors after it and jumps to the load address + 6. Interrupts are passed
; on through VDSLST, VVBLKI and VIMIRQ. SIOV ($E459) runs one serial bus command
; described by the device control block at $0300.
.include "hw800.inc"

ptr    = $F0             ; buffer pointer of SIOV
count  = $F2             ; bytes left
sum    = $F4             ; running checksum
frame  = $F5             ; command frame, 5 bytes
sector = $FA             ; boot: next sector
left   = $FB             ; boot: sectors left
cptr   = $EC             ; checksum pointer
ccount = $EE             ; checksum count

.ifdef XL
.segment "SELFTEST"
    .byte "SELFTEST"
.endif

.segment "SIOV"
    jmp siov

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
.ifdef XL
    lda #$3C             ; PIA port B drives $FF: OS on, BASIC off, no self-test
    sta PBCTL            ; (the output register first, so the OS stays mapped)
    lda #$FF
    sta PORTB
    lda #$38
    sta PBCTL
    lda #$FF
    sta PORTB
    lda #$3C
    sta PBCTL
.else
    lda #$3C             ; COMMAND line released
    sta PBCTL
.endif
    lda #$3C             ; port A reads the joysticks
    sta PACTL
    lda #0
    tax
chips:
    sta $D000,x
    sta $D200,x
    sta $D400,x
    inx
    cpx #$1F
    bne chips
    ldx #0
clear:
.repeat 160, P
    sta P*256,x
.endrepeat
    inx
    beq cleared
    jmp clear
cleared:
    ldx #5
vectors:
    lda return_vector,x
    sta VDSLST,x
    sta VIMIRQ,x
    sta VVBLKI,x
    dex
    bpl vectors
    ; a cartridge answers at $BFFC (RD5) or $9FFC (RD4) with 0 that a write does not change
    lda $BFFC
    bne no_rd5
    dec $BFFC
    lda $BFFC
    bne no_rd5
    jmp ($BFFA)
no_rd5:
    lda $9FFC
    bne boot
    dec $9FFC
    lda $9FFC
    bne boot
    jmp ($9FFA)

boot:
    lda #1
    sta sector
    lda #$00             ; sector 1 lands at $0400 first
    sta DBUFLO
    lda #$04
    sta DBUFHI
    jsr read_sector
    lda $0401
    sta left
    lda $0402            ; copy sector 1 to the load address
    sta ptr
    lda $0403
    sta ptr+1
    ldy #127
copy:
    lda $0400,y
    sta (ptr),y
    dey
    bpl copy
    lda ptr
    sta DBUFLO
    lda ptr+1
    sta DBUFHI
next_sector:
    dec left
    beq booted
    clc
    lda DBUFLO
    adc #128
    sta DBUFLO
    bcc :+
    inc DBUFHI
:   inc sector
    jsr read_sector
    jmp next_sector
booted:
    clc
    lda $0402
    adc #6
    sta ptr
    lda $0403
    adc #0
    sta ptr+1
    jmp (ptr)

read_sector:
    lda #$31
    sta DDEVIC
    lda #1
    sta DUNIT
    lda #'R'
    sta DCOMND
    lda #$40
    sta DSTATS
    lda #128
    sta DBYTLO
    lda #0
    sta DBYTHI
    lda sector
    sta DAUX1
    lda #0
    sta DAUX2
    jsr siov
    cpy #1
    bne read_sector      ; try again
    rts

; One serial bus command. Y and DSTATS: 1 done, $8B NAK, $90 drive error.
siov:
    php
    sei
    lda #$28             ; channels 3+4 joined at 1.79 MHz: 19,200 bits per second
    sta AUDCTL
    lda #$28
    sta AUDF3
    lda #0
    sta AUDF4
    lda #$23
    sta SKCTL
    sta SKRES
    lda DDEVIC
    clc
    adc DUNIT
    sec
    sbc #1
    sta frame
    lda DCOMND
    sta frame+1
    lda DAUX1
    sta frame+2
    lda DAUX2
    sta frame+3
    lda #<frame
    sta ptr
    lda #>frame
    sta ptr+1
    lda #4
    sta count
    lda #0
    sta count+1
    jsr checksum
    sta frame+4
    lda #$34             ; COMMAND asserted
    sta PBCTL
    lda #5
    sta count
    jsr send
    lda #$3C
    sta PBCTL
    jsr receive_byte
    cmp #'A'
    beq acked
    jmp nak
acked:
    lda DSTATS
    bpl no_write
    lda DBUFLO
    sta ptr
    lda DBUFHI
    sta ptr+1
    lda DBYTLO
    sta count
    lda DBYTHI
    sta count+1
    jsr checksum
    pha
    lda DBYTLO
    sta count
    lda DBYTHI
    sta count+1
    jsr send_buffer
    pla
    jsr send_byte
    jsr wait_sent
    jsr receive_byte
    cmp #'A'
    beq no_write
    jmp nak
no_write:
    jsr receive_byte
    cmp #'C'
    beq complete
    ldy #$90
    bne done_error
complete:
    ldy #1
done_error:
    bit DSTATS
    bvs read_data
    jmp finish
read_data:
    ; read the data frame (also after an error: the drive sends one)
    lda DBUFLO
    sta ptr
    lda DBUFHI
    sta ptr+1
    lda DBYTLO
    sta count
    lda DBYTHI
    sta count+1
    tya
    pha
    ldy #0
read_loop:
    jsr receive_byte
    sta (ptr),y
    iny
    bne :+
    inc ptr+1
:   lda count
    bne :+
    dec count+1
:   dec count
    lda count
    ora count+1
    bne read_loop
    jsr receive_byte     ; checksum
    pla
    tay
    jmp finish
nak:
    ldy #$8B
finish:
    sty DSTATS
    lda #0
    sta IRQEN
    plp
    rts

; The end-around-carry sum of count bytes at ptr, in A; ptr and count stay.
checksum:
    lda ptr
    sta cptr
    lda ptr+1
    sta cptr+1
    lda count
    sta ccount
    lda count+1
    sta ccount+1
    lda #0
    sta sum
    ldy #0
sum_loop:
    lda ccount
    ora ccount+1
    beq sum_done
    lda (cptr),y
    clc
    adc sum
    adc #0
    sta sum
    iny
    bne :+
    inc cptr+1
:   lda ccount
    bne :+
    dec ccount+1
:   dec ccount
    jmp sum_loop
sum_done:
    lda sum
    rts

; Sends count bytes at ptr, then waits until the last has left.
send:
    jsr send_buffer
    jmp wait_sent
send_buffer:
    ldy #0
send_loop:
    lda (ptr),y
    jsr send_byte
    iny
    bne :+
    inc ptr+1
:   lda count
    bne :+
    dec count+1
:   dec count
    lda count
    ora count+1
    bne send_loop
    rts

send_byte:
    sta SEROUT
    lda #$10             ; wait until POKEY takes it into its shift register
    sta IRQEN
:   lda IRQST
    and #$10
    bne :-
    lda #0
    sta IRQEN
    rts

wait_sent:
:   lda IRQST
    and #$08
    bne :-
    rts

receive_byte:
    lda #$20
    sta IRQEN
:   lda IRQST
    and #$20
    bne :-
    lda #0
    sta IRQEN
    lda SERIN
    rts

nmi:
    bit NMIST
    sta NMIRES
    bpl not_dli
    jmp (VDSLST)
not_dli:
    bvc system_reset
    jmp (VVBLKI)
system_reset:
    jmp reset

irq:
    jmp (VIMIRQ)

return:
    rti
return_vector:
    .word return, return, return

.segment "VECTORS"
    .word nmi, reset, irq
