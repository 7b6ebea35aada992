; A stand-in System Card for the tests: resets the CD bus, reads two boot sectors
; from LBA 0 into CD RAM (bank $80 at $4000) and jumps there. It offers the boot
; program three routines through a jump table at $E000:
;   $E000 cd_command: sends the 6- or 10-byte command at (cmdptr) and returns once
;         the drive has taken it;
;   $E003 cd_read:    takes data bytes through $1808 into (dataptr) until the status
;         phase, then finishes it;
;   $E006 cd_finish:  waits for the status phase, reads and acknowledges the status
;         byte (returned in A) and the message byte.
.include "pce.inc"

CD_BUS    = $1800
CD_DATA   = $1801
CD_ACK    = $1802
CD_RESET  = $1804
CD_READ   = $1808

.segment "ZEROPAGE"
cmdptr:  .res 2     ; $00
dataptr: .res 2     ; $02
cmdlen:  .res 1

.segment "CODE"
    jmp cd_command
    jmp cd_read
    jmp cd_finish

reset:
    pce_start
    vdc_init
    lda #$07
    sta IRQ_DISABLE
    lda #$80                 ; CD RAM banks $80, $81 at $4000-$7FFF
    tam #$04
    lda #$81
    tam #$08
    lda #$02
    sta CD_RESET
    stz CD_RESET
    lda #<bootCommand
    sta cmdptr
    lda #>bootCommand
    sta cmdptr+1
    jsr cd_command
    stz dataptr
    lda #$40
    sta dataptr+1
    jsr cd_read
    jmp $4000

; Sends the command at (cmdptr): 10 bytes for operation codes $D8-$DF, else 6.
cd_command:
    lda CD_BUS               ; a read lets a bus whose last command has ended go free
    sta CD_BUS               ; selection
@select:
    lda CD_BUS
    and #$C0
    cmp #$C0                 ; BSY and REQ
    bne @select
    lda #6
    sta cmdlen
    lda (cmdptr)
    cmp #$D8
    bcc :+
    lda #10
    sta cmdlen
:   cly
@byte:
    lda CD_BUS
    and #$58
    cmp #$50                 ; REQ in the command phase (C/D set, I/O clear)
    bne @byte
    lda (cmdptr), y
    sta CD_DATA
    lda #$80
    sta CD_ACK
    stz CD_ACK
    iny
    cpy cmdlen
    bne @byte
    rts

; Data bytes into (dataptr) until the status phase; returns the status in A.
cd_read:
    lda CD_BUS
    and #$58
    cmp #$48                 ; REQ, I/O, not C/D: a data byte
    beq @take
    cmp #$58                 ; the status phase
    bne cd_read
    bra cd_finish
@take:
    lda CD_READ
    sta (dataptr)
    inc dataptr
    bne cd_read
    inc dataptr+1
    bra cd_read

cd_finish:
    lda CD_BUS
    and #$78
    cmp #$58                 ; REQ in the status phase
    bne cd_finish
    lda CD_DATA
    pha
    lda #$80
    sta CD_ACK
    stz CD_ACK
@message:
    lda CD_BUS
    and #$78
    cmp #$78                 ; REQ in the message phase
    bne @message
    lda #$80
    sta CD_ACK
    stz CD_ACK
    pla
    rts

otherInterrupt:
    rti

.segment "RODATA"
bootCommand:
    .byte $08, $00, $00, $00, $02, $00     ; READ(6) LBA 0, 2 sectors

.segment "VECTORS"
    .word otherInterrupt, otherInterrupt, otherInterrupt, otherInterrupt, reset
