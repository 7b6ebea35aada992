; Stand-in Apple IIe firmware ($C000-$FFFF): sets the soft switches to text page 1
; with the language card reading this ROM, clears the screen, names itself and boots
; the Disk II in slot 6. Enough for the project's tests and demo, not for games.
        .setcpu "65C02"
        .org    $C000
        .res    $F800 - *, $00

reset:  cld
        sei
        ldx     #$FF
        txs
        sta     $C000           ; 80STORE off
        sta     $C002           ; main memory for reads
        sta     $C004           ; and writes
        sta     $C006           ; slot ROMs
        sta     $C008           ; main zero page and stack
        sta     $C00A           ; internal $C300 page
        sta     $C00C           ; 40 columns
        sta     $C00E           ; primary characters
        lda     $C051           ; text
        lda     $C052           ; not mixed
        lda     $C054           ; page 1
        lda     $C056           ; low resolution
        lda     $C05F           ; no double high resolution
        lda     $C082           ; read this ROM, RAM not written
        lda     #$A0            ; spaces
        ldx     #0
clear:  sta     $0400,x
        sta     $0500,x
        sta     $0600,x
        sta     $0700,x
        inx
        bne     clear
        ldx     #0
name:   lda     banner,x
        beq     boot
        ora     #$80
        sta     $0400,x
        inx
        bne     name
boot:   jmp     $C600

banner: .byte   "VANTILE IIE STAND-IN", 0

nmi:
irq:    rti

        .res    $FF58 - *, $00
iorts:  rts                     ; boot ROMs find their slot by calling here

        .res    $FFFA - *, $00
        .word   nmi, reset, irq
