! The 32X test cartridge, slave SH-2: answers the 68000's command interrupt in comm4
! and otherwise keeps busy counting into SDRAM.

        .text
        .global _start
_start:
        mov.l   k_vbr, r8
        mov.w   k_0110, r1
        add     r8, r1
        mov.l   k_cmd_h, r0
        mov.l   r0, @r1                 ! vector 68: command interrupt
        mov.l   k_sys, r1
        mov     #2, r0
        mov.b   r0, @(1, r1)            ! command interrupt enabled (low byte only)
        stc     sr, r0
        and     #0x0F, r0
        ldc     r0, sr
        mov.l   k_counter, r2
        mov     #0, r3
1:      add     #1, r3
        mov.l   r3, @r2
        bra     1b
        nop

cmd_h:  mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   k_comm, r1
        mov.w   k_c0de, r0
        mov.w   r0, @(8, r1)
        mov.l   k_sys, r1
        mov.w   r0, @(0x1A, r1)
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align 2
k_vbr:     .long 0x06000400
k_cmd_h:   .long cmd_h
k_sys:     .long 0x20004000
k_comm:    .long 0x20004020
k_counter: .long 0x06030000
k_0110:    .word 0x0110
k_c0de:    .word 0xC0DE
