; BOUND (CHKIND) with memory operands: each case of the table runs through eight forms
; (DS by BX, by a direct address and by BX+SI with a displacement; SS by BP; and the
; SS:, DS:, ES: and CS: overrides). The pair each form should read holds the case's
; bounds; the pair the same offset would give in the default segment holds bounds with
; the opposite verdict, so a wrong segment shows. The trap must come only for a value
; outside the bounds, push the address of the instruction after it and CS,
; and leave the registers alone; the handler goes on at the address the form left in
; RESUME. On failure the case's number is at CASE.
%include "ws.inc"

TRAPS   equ 0x0200              ; traps taken since the form began
TRAPIP  equ 0x0202              ; the IP and CS the last trap pushed
TRAPCS  equ 0x0204
RESUME  equ 0x0206              ; where the handler goes on
CASE    equ 0x0208
VALUE   equ 0x020A
WANT    equ 0x020C              ; 1 when the case's value is out of range
PAIR    equ 0x0500              ; offset of every pair but the CS: one
ESSEG   equ 0x0080              ; ES pairs at 0x0D00
SSSEG   equ 0x0100              ; SS pairs at 0x1500, stack below 0x2000
TABLE   equ 0x3000              ; the case table in ROM; DS:TABLE is RAM

; The case table: value, lower, upper, out of range.
        jmp start
        times TABLE-($-$$) db 0xFF
cases:  dw 0x0000, 0x0000, 0x0000, 0    ; the first input: equal bounds, equal value
        dw 0x0005, 0x0000, 0x000A, 0
        dw 0x0000, 0x0000, 0x000A, 0    ; at the lower bound
        dw 0x000A, 0x0000, 0x000A, 0    ; at the upper bound
        dw 0xFFFF, 0x0000, 0x000A, 1    ; -1: below
        dw 0x000B, 0x0000, 0x000A, 1    ; above
        dw 0x1234, 0x1234, 0x1234, 0
        dw 0x1233, 0x1234, 0x1234, 1
        dw 0x1235, 0x1234, 0x1234, 1
        dw 0x8000, 0x8000, 0x7FFF, 0    ; the whole signed range
        dw 0x7FFF, 0x8000, 0x7FFF, 0
        dw 0xFFF8, 0xFFF0, 0xFFFF, 0    ; negative bounds
        dw 0x0000, 0xFFF0, 0xFFFF, 1    ; above negative bounds
        dw 0x7FFF, 0x8000, 0x7FFE, 1
        dw 0x8000, 0x8001, 0x7FFF, 1
cases_end:

; Stores the pair (lower, upper) at %1, or the pair with the other verdict.
%macro put_pair 1
        mov ax, [cs:si + 2]
        mov [%1], ax
        mov ax, [cs:si + 4]
        mov [%1 + 2], ax
%endmacro
%macro put_wrong_pair 1
        mov ax, [VALUE]
        cmp word [WANT], 0
        jne %%equal
        inc ax                          ; value + 1 twice: the value is out of range
%%equal:
        mov [%1], ax                    ; value twice: the value is in range
        mov [%1 + 2], ax
%endmacro

; Runs one BOUND form (%1) with the value in %2; check numbers %3 to %3 + 4.
%macro try 3
        mov word [RESUME], %%after
        mov word [TRAPS], 0
        mov %2, [VALUE]
        mov di, 0x5A5A
        %1
%%after:
        mov ax, [TRAPS]
        expect ax, [WANT], %3
        expect di, 0x5A5A, %3 + 1
        cmp word [WANT], 0
        je %%done
        mov ax, [TRAPIP]
        expect ax, %%after, %3 + 2
        mov ax, [TRAPCS]
        expect ax, 0xF000, %3 + 3
        mov ax, [VALUE]
        expect %2, ax, %3 + 4
%%done:
%endmacro

start:  setup
        mov ax, SSSEG
        mov ss, ax
        mov sp, 0x1000
        vector 5, trap
        mov si, cases
        mov word [CASE], 0
next:   mov ax, [cs:si]
        mov [VALUE], ax
        mov ax, [cs:si + 6]
        mov [WANT], ax

        ; DS, the default: [bx], [bx+si+disp8] and a direct address
        mov bx, PAIR
        put_pair PAIR
        mov ax, SSSEG
        mov es, ax
        put_wrong_pair es:PAIR
        try {bound ax, [bx]}, ax, 10
        try {bound cx, [PAIR]}, cx, 20
        push si
        mov si, 0x10
        try {bound dx, [bx + si - 0x10]}, dx, 30
        pop si

        ; SS by BP, and SS: over a DS base
        xor ax, ax
        mov es, ax
        put_wrong_pair PAIR
        mov ax, SSSEG
        mov es, ax
        put_pair es:PAIR
        mov bp, PAIR
        try {bound ax, [bp]}, ax, 40
        try {bound cx, [ss:bx]}, cx, 50

        ; DS: over a BP base
        put_pair PAIR
        put_wrong_pair es:PAIR
        try {bound ax, [ds:bp]}, ax, 60

        ; ES:
        mov ax, ESSEG
        mov es, ax
        put_pair es:PAIR
        put_wrong_pair PAIR
        try {bound ax, [es:bx]}, ax, 70

        ; CS: the pair in the table itself; DS at the same offset has the other verdict
        put_wrong_pair si + 2
        push si
        try {bound ax, [cs:si + 2]}, ax, 80
        pop si

        add si, 8
        inc word [CASE]
        cmp si, cases_end
        jne next
        xor ax, ax
        mov es, ax                      ; the verdict's text goes to ES:TEXT
        jmp pass

; The BOUND trap: count it, note what it pushed, go on at RESUME.
trap:   push bp
        push ax
        mov bp, sp
        inc word [TRAPS]
        mov ax, [bp + 4]
        mov [TRAPIP], ax
        mov ax, [bp + 6]
        mov [TRAPCS], ax
        mov ax, [RESUME]
        mov [bp + 4], ax
        pop ax
        pop bp
        iret

        verdicts
        cartridge_end 0, 0, 0, 0
