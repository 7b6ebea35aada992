; The colour console's DMA: general DMA from the cartridge into RAM upwards and
; downwards, and sound DMA feeding channel 2's volume port, repeating and not.
%include "ws.inc"

start:  setup
        mov al, 0x80                    ; colour mode: the DMA registers read 0 without it
        out 0x60, al
        ; 16 bytes from the cartridge (physical 0xF0000 + data) to RAM 0x3000
        mov ax, data
        out 0x40, ax
        mov al, 0x0F
        out 0x42, al
        mov ax, 0x3000
        out 0x44, ax
        mov ax, 16
        out 0x46, ax
        mov al, 0x80
        out 0x48, al
        expect word [0x3000], 0x2211, 1
        expect word [0x300E], 0x0FEE, 2
        in ax, 0x46
        expect ax, 0, 3
        in al, 0x48
        expect al, 0, 4
        in ax, 0x40
        expect ax, data + 16, 5
        in ax, 0x44
        expect ax, 0x3010, 6

        ; downwards: two words, the second below the first
        mov ax, data + 2
        out 0x40, ax
        mov ax, 0x3102
        out 0x44, ax
        mov ax, 4
        out 0x46, ax
        mov al, 0xC0
        out 0x48, al
        expect word [0x3102], 0x4433, 7
        expect word [0x3100], 0x2211, 8

        ; sound DMA in colour mode: four bytes from RAM 0x3000 at 24 kHz, repeating
        mov al, 0x80
        out 0x60, al
        mov ax, 0x3000
        out 0x4A, ax
        xor al, al
        out 0x4C, al
        mov ax, 4
        out 0x4E, ax
        xor al, al
        out 0x50, al
        mov al, 0x8B
        out 0x52, al
        call wait_lines
        in al, 0x52                     ; the settings read back, the running bit with them
        expect al, 0x8B, 9
        in al, 0x89
        mov cx, 4                       ; one of the four bytes
        mov si, 0x3000
.find:  cmp al, [si]
        je .found
        inc si
        loop .find
        mov ax, 10
        jmp fail
.found: mov al, 0x83                    ; no repeat: stops when the length runs out
        out 0x52, al
        call wait_lines
        in al, 0x52
        expect al, 0x03, 11             ; the running bit clears, the rate stays
        mov al, 0x80                    ; nothing left to send: the start bit clears at once
        out 0x52, al
        in al, 0x52
        expect al, 0x00, 12
        jmp pass

; Busy for a few hundred lines.
wait_lines:
        mov cx, 20000
.spin:  loop .spin
        ret

        align 2
data:   db 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88
        db 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xEE, 0x0F

        verdicts
        cartridge_end 1, 0, 0, 0
