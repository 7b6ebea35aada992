; Both EEPROMs through their ports: the console's (64 words on the monochrome console)
; holds the owner name; the cartridge's (64 words) takes enable, write, read, erase and
; disable.
%include "ws.inc"

; command word, control byte, EEPROM port base
%macro command 3
        mov ax, %1
        out %3 + 2, ax
        mov al, %2
        out %3 + 4, al
%endmacro

start:  setup
        in al, 0xBE
        expect al, 3, 1
        command 0x01B0, 0x10, 0xBA      ; READ word 0x30: owner name "VA"
        in ax, 0xBA
        expect ax, 0x0B20, 2

        command 0x0145, 0x20, 0xC4      ; WRITE before EWEN: ignored
        command 0x0185, 0x10, 0xC4
        in ax, 0xC4
        expect ax, 0xFFFF, 3
        command 0x0130, 0x40, 0xC4      ; EWEN
        mov ax, 0x1234
        out 0xC4, ax
        command 0x0145, 0x20, 0xC4      ; WRITE word 5
        command 0x0185, 0x10, 0xC4      ; READ word 5
        in ax, 0xC4
        expect ax, 0x1234, 4
        in al, 0xC8
        expect al, 3, 5
        command 0x01C5, 0x40, 0xC4      ; ERASE word 5
        command 0x0185, 0x10, 0xC4
        in ax, 0xC4
        expect ax, 0xFFFF, 6
        mov ax, 0x5678
        out 0xC4, ax
        command 0x0146, 0x20, 0xC4      ; WRITE word 6
        command 0x0100, 0x40, 0xC4      ; EWDS
        mov ax, 0x9999
        out 0xC4, ax
        command 0x0146, 0x20, 0xC4      ; ignored again
        command 0x0186, 0x10, 0xC4
        in ax, 0xC4
        expect ax, 0x5678, 7
        in ax, 0xC6
        expect ax, 0x0186, 8
        jmp pass
        verdicts
        cartridge_end 0, 0x10, 0, 0
