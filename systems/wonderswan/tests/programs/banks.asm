; ROM banks and cartridge SRAM: a 256 KiB cartridge whose four 64 KiB blocks start with
; their own marks, read through the two 64 KiB bank windows; SRAM written and read back
; through its window and bank register.
%include "ws.inc"

section blocks start=0
%assign b 0
%rep 3
        db 0xB0 + b
        times 0x1233 db 0
        db b * 3
        times 0x10000 - 0x1235 db 0
%assign b b + 1
%endrep

section code start=0x30000 vstart=0
start:  setup
        mov al, 2
        out 0xC2, al                    ; 0x20000: block 2
        xor al, al
        out 0xC3, al                    ; 0x30000: block 0
        in al, 0xC2
        expect al, 2, 1
        mov ax, 0x2000
        mov ds, ax
        expect byte [0x0000], 0xB2, 2
        expect byte [0x1234], 6, 3
        mov ax, 0x3000
        mov ds, ax
        expect byte [0x0000], 0xB0, 4
        mov al, 1
        out 0xC3, al
        expect byte [0x0000], 0xB1, 5
        expect byte [0x1234], 3, 6
        mov al, 3
        out 0xC3, al                    ; block 3 is this program
        expect byte [0x0000], 0xFA, 7   ; its first instruction, cli

        ; SRAM (32 KiB): written through bank 0, the same byte through bank 1
        xor al, al
        out 0xC1, al
        mov ax, 0x1000
        mov ds, ax
        mov byte [0x0005], 0xAB
        mov word [0x7FFE], 0x1234
        expect byte [0x0005], 0xAB, 8
        mov al, 1
        out 0xC1, al
        expect byte [0x0005], 0xAB, 9
        expect word [0x7FFE], 0x1234, 10
        expect byte [0x8005], 0xAB, 11  ; 32 KiB wraps inside the window
        xor ax, ax
        mov ds, ax
        jmp pass
        verdicts
        cartridge_end 0, 0x02, 0, 0
