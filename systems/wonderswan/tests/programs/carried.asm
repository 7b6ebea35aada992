; Round and round, with no interrupts, through runs of instructions whose cycles or flags
; depend on the instruction before: a short loop closed by a taken conditional jump (its
; code reaches the word still on its way), memory operands through a base register just
; changed, port reads through DX one after another, byte divisions that show whether the
; last multiplication needed its high half, and a repeated move. Each run is long
; enough that a frame's end falls into any of them; the state test saves there. The round
; count goes into the result word, the divisions' carries into the word at 0x0410.
%include "ws.inc"

start:  setup
        mov al, 0x01
        out 0x00, al                    ; screen 1 on, so frames draw
.round:
        mov cx, 1500
.spin:  dec cx
        nop
        nop
        jnz .spin

        mov si, 0x0400
        mov di, 0x0600
        mov bx, 400
.base:  xchg si, di
        add [si], bl
        xchg si, di
        add [di], bl
        inc si
        mov al, [si + 2]
        dec bx
        jnz .base

        mov dx, 0x0002                  ; the line counter
        mov bp, 600
.ports: in al, dx
        in al, dx
        in al, dx
        in al, dx
        dec bp
        jnz .ports

        mov bp, 150
        mov bl, 3
.divide:
        mov al, 0x90
        mul bl                          ; 0x1B0: the high half is needed
        mov cx, 20
.held:  loop .held                      ; the answer is kept meanwhile
        div bl
        adc word [0x0410], 0
        mov al, 0x20
        mul bl                          ; 0x60: it is not
        mov cx, 20
.held2: loop .held2
        div bl
        adc word [0x0410], 0
        dec bp
        jnz .divide

        mov si, 0x0400
        mov di, 0x0800
        mov cx, 600
        rep movsb

        inc word [RESULT]
        jmp .round

        cartridge_end 0, 0, 0, 0
