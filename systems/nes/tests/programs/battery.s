; An NROM cartridge with 8 KB of battery-backed RAM at $6000 (iNES flag 6 bit 1). It
; writes a known pattern, byte n of the first page = n EOR $A5 and $7FFF = $5A, then
; waits: a battery save after it holds exactly that.
.segment "HEADER"
        .byte "NES", $1A, 1, 1, $02, $00, 1, 0, 0, 0, 0, 0, 0, 0
.segment "CODE"
reset:  sei
        cld
        ldx #$FF
        txs
        inx
fill:   txa
        eor #$A5
        sta $6000,x
        inx
        bne fill
        lda #$5A
        sta $7FFF
hang:   jmp hang
nothing: rti
.segment "VECTORS"
        .word nothing, reset, nothing
