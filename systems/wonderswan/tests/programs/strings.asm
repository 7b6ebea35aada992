; String instructions with and without a repeat prefix, a long REP MOVSB taken apart by
; line timer interrupts (one every line) and finished after each of them.
%include "ws.inc"

COPY    equ 4000
DEST    equ 0x1000
ticks   equ 0x0200

start:  setup
        vector 0x0F, line_timer         ; request 7 at base 8
        mov al, 0x08
        out 0xB0, al
        mov al, 1
        out 0xA4, al
        xor al, al
        out 0xA5, al
        mov al, 0x03                    ; line timer on, reloading
        out 0xA2, al
        mov al, 0x80
        out 0xB2, al
        sti

        push cs
        pop ds
        mov si, pattern
        mov di, DEST
        mov cx, COPY
        rep movsb
        xor ax, ax
        mov ds, ax
        expect cx, 0, 1
        expect di, DEST + COPY, 2
        cmp word [ticks], 20
        jae .ticked
        mov ax, 3
        jmp fail
.ticked:
        cli
        ; the copy is whole
        mov si, pattern
        mov di, DEST
        mov cx, COPY
        repe cs cmpsb
        expect cx, 0, 4
        jz .equal
        mov ax, 5
        jmp fail
.equal:
        ; REPNE SCASB stops at the first match
        mov al, 70                      ; pattern byte 10 is 70
        mov di, DEST
        mov cx, COPY
        repne scasb
        expect di, DEST + 11, 6
        expect cx, COPY - 11, 7
        ; REPE CMPSB stops at a difference
        mov byte [DEST + 2], 0xEE
        mov si, pattern
        mov di, DEST
        mov cx, 10
        repe cs cmpsb
        expect cx, 7, 8
        ; with the direction flag, words go down
        std
        mov di, 0x3000
        mov ax, 0xBEEF
        mov cx, 3
        rep stosw
        cld
        expect di, 0x3000 - 6, 9
        expect word [0x2FFC], 0xBEEF, 10
        mov si, 0x3000
        lodsw
        expect ax, 0xBEEF, 11
        expect si, 0x3002, 12
        ; CX = 0 does nothing
        xor cx, cx
        mov si, 0x1234
        rep movsb
        expect si, 0x1234, 13
        jmp pass

line_timer:
        push ax
        mov al, 0x80
        out 0xB6, al
        inc word [ss:ticks]
        pop ax
        iret

        verdicts
pattern:
%assign i 0
%rep COPY
        db (i * 7) & 0xFF
%assign i i + 1
%endrep
        cartridge_end 0, 0, 0, 0
