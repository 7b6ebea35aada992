; A processor-heavy loop for the benchmark: arithmetic, multiplies and divides, a block
; move and a checksum, round and round with the display on and no interrupts. The loop
; count goes into the result word.
%include "ws.inc"

start:  setup
        mov al, 0x01
        out 0x00, al                    ; screen 1 on, so frames draw
        xor bp, bp
.round: mov cx, 64
        mov ax, 0x1234
        mov bx, 0x0101
.alu:   add ax, bx
        adc dx, ax
        xor bx, dx
        rol ax, 3
        mul bx
        or bx, 1
        div bx
        loop .alu
        mov si, 0x0400
        mov di, 0x0800
        mov cx, 128
        rep movsw
        mov si, 0x0800
        mov cx, 256
        xor bx, bx
.sum:   lodsb
        add bl, al
        adc bh, 0
        loop .sum
        mov [0x0400 + bp], bx
        inc bp
        and bp, 0xFF
        inc word [RESULT]
        jmp .round
        cartridge_end 0, 0, 0, 0
