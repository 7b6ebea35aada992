; Arithmetic and flag rules: additions, decimal adjustments, shifts by CL 0, 32 and 33,
; rotates and signed division. Each check leaves its number in the result word on failure;
; flags are taken before the result is compared.
%include "ws.inc"

ARITH   equ 0x08D5              ; OF SF ZF AF PF CF

%macro flags_clear 0
        push word 0
        popf
%endmacro
%macro flags_are 3              ; mask, value, check
        pushf
        pop bx
        and bx, %1
        expect bx, %2, %3
%endmacro

start:  setup
        flags_clear
        mov al, 0xFF
        add al, 1
        flags_are ARITH, 0x0055, 2          ; CF PF AF ZF
        expect al, 0, 1

        mov al, 0x7F
        add al, 1
        flags_are ARITH, 0x0890, 3          ; OF SF AF

        flags_clear
        mov al, 0x9A
        daa
        flags_are 0x0055, 0x0055, 5
        expect al, 0x00, 4

        flags_clear
        mov al, 0x9A
        das
        flags_are 0x0011, 0x0011, 7         ; AF and CF: above 0x99, both corrections
        expect al, 0x34, 6

        flags_clear
        mov ax, 0x01FA
        aaa
        flags_are 0x0011, 0x0011, 9
        expect ax, 0x0200, 8

        mov ax, 0x003F
        aam
        expect ax, 0x0603, 10

        mov ax, 0x0105
        aad
        expect ax, 0x000F, 11

        ; shifts by CL: 0 and 32 change nothing, 33 is 1
        flags_clear
        stc
        mov al, 0x81
        mov cl, 0
        shl al, cl
        flags_are 0x0001, 0x0001, 13
        expect al, 0x81, 12
        stc
        mov cl, 32
        shl al, cl
        flags_are 0x0001, 0x0001, 15
        expect al, 0x81, 14
        mov cl, 33
        shl al, cl
        flags_are 0x0801, 0x0801, 17        ; CF and OF
        expect al, 0x02, 16

        flags_clear
        mov al, 0x01
        ror al, 1
        flags_are 0x0801, 0x0801, 19
        expect al, 0x80, 18

        stc
        mov al, 0x5A
        mov cl, 9
        rcl al, cl
        flags_are 0x0001, 0x0001, 21
        expect al, 0x5A, 20

        mov al, 0x80
        shr al, 1
        flags_are 0x0800, 0x0800, 22
        mov al, 0x80
        mov cl, 2
        shr al, cl
        flags_are 0x0800, 0x0000, 23

        mov al, 0x81
        sar al, 1
        expect al, 0xC0, 24

        mov ax, 0x1234
        rol ax, 4
        expect ax, 0x2341, 25

        mov ax, 0xFF02                      ; -254 / 2 = -127 (-128 does not fit: a trap)
        mov bl, 2
        idiv bl
        expect ax, 0x0081, 26

        flags_clear
        stc
        mov ax, 0xFFFF
        adc ax, 0
        flags_are 0x0045, 0x0045, 28        ; CF ZF PF
        expect ax, 0, 27

        mov al, 0xFF
        and al, 0x0F
        flags_are 0x0811, 0x0000, 29        ; logic clears CF AF OF

        flags_clear
        stc
        mov al, 0xFF
        inc al
        flags_are 0x0041, 0x0041, 30        ; ZF, CF kept

        jmp pass
        verdicts
        cartridge_end 0, 0, 0, 0
