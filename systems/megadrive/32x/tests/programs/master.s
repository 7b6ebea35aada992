! The 32X test cartridge, master SH-2: a list of self-checks, each setting its bit in
! r13 (passed) or r12 (failed); then the report in the comm ports and SDRAM, and a PWM
! tone forever. comm0 = 0x600D when every check passed, 0xBAD0 otherwise; comm2/comm5
! the passed bits (low/high half), comm3/comm6 the failed ones.

        .text
        .global _start
_start:
        mov.l   k_vbr, r8
        mov.l   k_vectab, r1            ! install the handlers
1:      mov.l   @r1+, r2
        tst     r2, r2
        bt      2f
        mov.l   @r1+, r3
        add     r8, r2
        bra     1b
        mov.l   r3, @r2
2:      mov     #0, r13
        mov     #0, r12
        mov.l   k_checks, r14
run:    mov.l   @r14+, r0
        tst     r0, r0
        bt      report
        jsr     @r0
        nop
        bra     run
        nop

! T = passed, r4 = the check's number; returns to the list.
record: movt    r2
        mov.l   k_masks, r0
        shll2   r4
        mov.l   @(r0, r4), r1
        tst     r2, r2
        bf      1f
        rts
        or      r1, r12
1:      rts
        or      r1, r13

report: mov.l   k_comm, r1
        mov     r13, r0
        mov.w   r0, @(4, r1)
        shlr16  r0
        mov.w   r0, @(10, r1)
        mov     r12, r0
        mov.w   r0, @(6, r1)
        shlr16  r0
        mov.w   r0, @(12, r1)
        mov.l   k_result, r2
        mov.l   r13, @r2
        mov.l   r12, @(4, r2)
        tst     r12, r12
        bt      1f
        mov.w   k_bad, r0
        bra     tone
        mov.w   r0, @r1
1:      mov.w   k_good, r0
        mov.w   r0, @r1

! A square wave through the mono PWM register: 25 ticks high, 25 low.
tone:   mov.l   k_pwm, r1
        add     #8, r1
        mov.w   k_high, r2
        mov.w   k_low, r3
        mov     #25, r4
1:      mov.w   @r1, r0
        cmp/pz  r0
        bf      1b
        mov.w   r2, @r1
        dt      r4
        bf      1b
        mov     r2, r5
        mov     r3, r2
        mov     r5, r3
        bra     1b
        mov     #25, r4

        .align 2
k_vbr:    .long 0x06000000
k_vectab: .long vectab
k_checks: .long checks
k_masks:  .long masks
k_comm:   .long 0x20004020
k_result: .long 0x0603FF00
k_pwm:    .long 0x20004030
k_bad:    .word 0xBAD0
k_good:   .word 0x600D
k_high:   .word 785
k_low:    .word 262

! 0: MAC.L with S saturates at 48 bits.
c_macl: stc     sr, r0
        or      #2, r0
        ldc     r0, sr
        mov.l   k_7fff, r0
        lds     r0, mach
        mov     #-1, r0
        lds     r0, macl
        mov.l   k_ones, r1
        mov     r1, r2
        add     #4, r2
        mac.l   @r1+, @r2+
        stc     sr, r0
        and     #0xFD, r0
        ldc     r0, sr
        sts     mach, r0
        mov.l   k_7fff, r1
        cmp/eq  r1, r0
        bf      1f
        sts     macl, r0
        cmp/eq  #-1, r0
1:      bra     record
        mov     #0, r4

! 1: MAC.W with S saturates MACL and marks MACH bit 0.
c_macw: stc     sr, r0
        or      #2, r0
        ldc     r0, sr
        mov     #0, r0
        lds     r0, mach
        mov.l   k_7fffffff, r0
        lds     r0, macl
        mov.l   k_wones, r1
        mov     r1, r2
        add     #2, r2
        mac.w   @r1+, @r2+
        stc     sr, r0
        and     #0xFD, r0
        ldc     r0, sr
        sts     macl, r0
        mov.l   k_7fffffff, r1
        cmp/eq  r1, r0
        bf      1f
        sts     mach, r0
        cmp/eq  #1, r0
1:      bra     record
        mov     #1, r4

        .align 2
k_7fff:     .long 0x00007FFF
k_7fffffff: .long 0x7FFFFFFF
k_ones:     .long ones
k_wones:    .long wones

! 2: unsigned 32 / 16 by DIV0U and DIV1 over a table.
c_divu: mov.l   k_divutab, r5
        mov     #1, r6
2:      mov.l   @r5+, r1
        mov.l   @r5+, r0
        tst     r0, r0
        bt      3f
        mov.l   @r5+, r7
        shll16  r0
        div0u
        .rept   16
        div1    r0, r1
        .endr
        rotcl   r1
        extu.w  r1, r1
        cmp/eq  r7, r1
        bt      2b
        bra     2b
        mov     #0, r6
3:      mov     r6, r0
        cmp/eq  #1, r0
        bra     record
        mov     #2, r4

! 3: signed 16 / 16 by DIV0S and DIV1 over a table.
c_divs: mov.l   k_divstab, r5
        mov     #1, r6
2:      mov.l   @r5+, r2
        mov.l   @r5+, r1
        tst     r1, r1
        bt      3f
        mov.l   @r5+, r7
        shll16  r1
        exts.w  r2, r2
        xor     r0, r0
        mov     r2, r3
        rotcl   r3
        subc    r0, r2
        div0s   r1, r2
        .rept   16
        div1    r1, r2
        .endr
        exts.w  r2, r2
        rotcl   r2
        addc    r0, r2
        exts.w  r2, r2
        cmp/eq  r7, r2
        bt      2b
        bra     2b
        mov     #0, r6
3:      mov     r6, r0
        cmp/eq  #1, r0
        bra     record
        mov     #3, r4

        .align 2
k_divutab: .long divutab
k_divstab: .long divstab

! 4: TAS.B sets T on 0 and leaves 0x80; on 0x80 clears T.
c_tas:  mov.l   k_scratch, r1
        mov     #0, r0
        mov.b   r0, @r1
        tas.b   @r1
        movt    r2
        mov.b   @r1, r0
        cmp/eq  #-128, r0
        bf      1f
        tas.b   @r1
        movt    r0
        shll    r2
        add     r2, r0
        cmp/eq  #2, r0
1:      bra     record
        mov     #4, r4

! 5: a PC-relative load in a delay slot counts from the branch target.
c_slot: bra     5f
        .word   0xD001                  ! mov.l @(4,PC),r0
        .align 2
5:      bra     6f
        nop
        .long   0x5A5A1234
6:      mov.l   k_5a5a, r1
        cmp/eq  r1, r0
        bra     record
        mov     #5, r4

! 6: an illegal opcode pushes its own address.
c_ill:  mov     #0, r11
ill_at: .word   0xFFFF
        mov.l   k_illat, r1
        cmp/eq  r1, r11
        bra     record
        mov     #6, r4
illegal_h:
        mov.l   @r15, r11
        mov     r11, r0
        add     #2, r0
        mov.l   r0, @r15
        rte
        nop

        .align 2
k_scratch: .long 0x06010000
k_5a5a:    .long 0x5A5A1234
k_illat:   .long ill_at

! 7: the divider: 100 / 7 = 14 rest 2.
c_div:  mov.l   k_divu, r1
        mov     #7, r0
        mov.l   r0, @r1
        mov     #100, r0
        mov.l   r0, @(4, r1)
        mov.l   @(4, r1), r0
        cmp/eq  #14, r0
        bf      1f
        mov.l   @(16, r1), r0
        cmp/eq  #2, r0
1:      bra     record
        mov     #7, r4

! 8: division by zero sets OVF and gives the largest positive quotient.
c_dov:  mov.l   k_divu, r1
        mov     #0, r0
        mov.l   r0, @(8, r1)
        mov.l   r0, @r1
        mov     #5, r0
        mov.l   r0, @(4, r1)
        mov.l   @(8, r1), r0
        and     #1, r0
        cmp/eq  #1, r0
        bf      1f
        mov.l   @(4, r1), r0
        mov.l   k_7fffffff2, r2
        cmp/eq  r2, r0
1:      bra     record
        mov     #8, r4

! 9: the free-running timer counts every 8 cycles: 100 counts over about 801 cycles.
c_frt:  mov.l   k_frt, r1
        mov     #0, r0
        mov.b   r0, @(6, r1)
        mov.w   r0, @(2, r1)
        mov     #100, r2
        add     r2, r2
2:      dt      r2
        bf      2b
        mov.w   @(2, r1), r0
        extu.w  r0, r0
        add     #-99, r0
        mov     #2, r2
        cmp/hs  r0, r2
        bra     record
        mov     #9, r4

        .align 2
k_divu:       .long 0xFFFFFF00
k_7fffffff2:  .long 0x7FFFFFFF
k_frt:        .long 0xFFFFFE10

! 10: the watchdog in interval mode interrupts every 512 cycles.
c_wdt:  mov.l   k_intc, r1
        mov     #0x50, r0
        mov.w   r0, @(2, r1)            ! IPRA: watchdog level 5
        mov.w   k_6000, r0
        mov.w   r0, @(4, r1)            ! VCRWDT: vector 0x60
        mov     #0, r10
        mov.l   k_wdt, r1
        mov.w   k_5a00, r0
        mov.w   r0, @r1
        mov.w   k_a520, r0
        mov.w   r0, @r1
        stc     sr, r0
        and     #0x0F, r0
        ldc     r0, sr
        mov.l   k_timeout, r2
2:      mov     r10, r0
        cmp/eq  #3, r0
        bt      3f
        dt      r2
        bf      2b
3:      stc     sr, r0
        or      #0xF0, r0
        ldc     r0, sr
        mov.w   k_a500, r0
        mov.w   r0, @r1
        mov     r10, r0
        cmp/eq  #3, r0
        bra     record
        mov     #10, r4
wdt_h:  add     #1, r10
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   k_wdt, r1
        mov.w   k_a520, r0
        mov.w   r0, @r1                 ! clears OVF, keeps counting
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align 2
k_intc:    .long 0xFFFFFEE0
k_wdt:     .long 0xFFFFFE80
k_timeout: .long 0x00400000
k_6000:    .word 0x6000
k_5a00:    .word 0x5A00
k_a520:    .word 0xA520
k_a500:    .word 0xA500

! 11: DMA from the FIFO on external request: the 68000's eight words land in SDRAM.
c_fifo: mov.l   k_dmac, r1
        mov     #0, r0
        mov.l   r0, @(12, r1)
        mov     #1, r0
        mov.l   k_dmaor, r2
        mov.l   r0, @r2
        mov.l   k_fifo, r0
        mov.l   r0, @r1
        mov.l   k_fifodst, r0
        mov.l   r0, @(4, r1)
        mov     #8, r0
        mov.l   r0, @(8, r1)
        mov.w   k_4401, r0
        mov.l   r0, @(12, r1)
        mov.l   k_comm2, r3
        mov.w   k_1111, r0
        mov.w   r0, @r3
        mov.l   k_timeout2, r2
2:      mov.l   @(12, r1), r0
        tst     #2, r0
        bf      3f
        dt      r2
        bf      2b
3:      mov.l   k_fifodst, r5
        mov.w   k_1000, r6
        mov     #8, r2
        mov     #1, r7
4:      mov.w   @r5+, r0
        cmp/eq  r6, r0
        bt      5f
        mov     #0, r7
5:      add     #1, r6
        dt      r2
        bf      4b
        mov     r7, r0
        cmp/eq  #1, r0
        bra     record
        mov     #11, r4

        .align 2
k_dmac:     .long 0xFFFFFF80
k_dmaor:    .long 0xFFFFFFB0
k_fifo:     .long 0x20004012
k_fifodst:  .long 0x06020000
k_comm2:    .long 0x20004020
k_timeout2: .long 0x00400000
k_4401:     .word 0x4401
k_1111:     .word 0x1111
k_1000:     .word 0x1000

! 12: V interrupts arrive each frame once enabled.
c_vint: sts.l   pr, @-r15
        mov     #0, r9
        mov.l   k_sys, r1
        mov     #8, r0
        mov.b   r0, @(1, r1)             ! low byte: leaves the VDP access bit
        mov     #2, r3
        bsr     waitr9
        nop
        lds.l   @r15+, pr
        bra     record
        mov     #12, r4

! 13: H interrupts arrive every line with the counter at 0.
c_hint: sts.l   pr, @-r15
        mov     #0, r9
        mov.l   k_sys, r1
        mov     #0, r0
        mov.w   r0, @(4, r1)
        mov     #4, r0
        mov.b   r0, @(1, r1)             ! low byte: leaves the VDP access bit
        mov     #100, r3
        bsr     waitr9
        nop
        lds.l   @r15+, pr
        bra     record
        mov     #13, r4

! Unmasks, waits until r9 reaches r3, masks and disables this CPU's interrupts
! (r1 = 0x20004000); T = reached.
waitr9:
        stc     sr, r0
        and     #0x0F, r0
        ldc     r0, sr
        mov.l   k_timeout3, r2
2:      cmp/ge  r3, r9
        bt      3f
        dt      r2
        bf      2b
3:      stc     sr, r0
        or      #0xF0, r0
        ldc     r0, sr
        mov     #0, r0
        mov.b   r0, @(1, r1)             ! low byte: leaves the VDP access bit
        rts
        cmp/ge  r3, r9

v_h:    add     #1, r9
        mov.l   r1, @-r15
        mov.l   k_sys, r1
        mov.w   r0, @(0x16, r1)
        mov.l   @r15+, r1
        rte
        nop
h_h:    add     #1, r9
        mov.l   r1, @-r15
        mov.l   k_sys, r1
        mov.w   r0, @(0x18, r1)
        mov.l   @r15+, r1
        rte
        nop
pwm_h:  add     #1, r9
        mov.l   r1, @-r15
        mov.l   k_sys, r1
        mov.w   r0, @(0x1C, r1)
        mov.l   @r15+, r1
        rte
        nop

        .align 2
k_sys:      .long 0x20004000
k_timeout3: .long 0x00400000

! 14: the 68000's command interrupt reached the slave (it answers in comm4).
c_cmd:  mov.l   k_comm3, r1
        mov.w   k_c0de, r3
        mov.l   k_timeout4, r2
2:      mov.w   @(8, r1), r0
        cmp/eq  r3, r0
        bt      3f
        dt      r2
        bf      2b
3:      bra     record
        mov     #14, r4

! 15: DMA into PWM on the FIFO's requests, PWM interrupts every tick.
c_pwm:  sts.l   pr, @-r15
        mov.l   k_pwm2, r1
        mov.w   k_1047, r0
        mov.w   r0, @(2, r1)
        mov.w   k_0105, r0
        mov.w   r0, @r1
        mov.l   k_dmac2, r1
        mov.l   k_tonetab, r0
        mov.l   r0, @r1
        mov.l   k_mono, r0
        mov.l   r0, @(4, r1)
        mov     #64, r0
        mov.l   r0, @(8, r1)
        mov.w   k_1401, r0
        mov.l   r0, @(12, r1)
        mov     #0, r9
        mov.l   k_sys2, r1
        mov     #1, r0
        mov.b   r0, @(1, r1)             ! low byte: leaves the VDP access bit
        mov     #70, r3                 ! more ticks than the 64 samples take
        bsr     waitr9
        nop
        bf      1f
        mov.l   k_dmac2, r1
        mov.l   @(12, r1), r0
        tst     #2, r0
        movt    r0
        cmp/eq  #0, r0
1:      lds.l   @r15+, pr
        bra     record
        mov     #15, r4

        .align 2
k_comm3:    .long 0x20004020
k_timeout4: .long 0x00400000
k_pwm2:     .long 0x20004030
k_dmac2:    .long 0xFFFFFF90
k_tonetab:  .long tonetab
k_mono:     .long 0x20004038
k_sys2:     .long 0x20004000
k_c0de:     .word 0xC0DE
k_1047:     .word 1047
k_0105:     .word 0x0105
k_1401:     .word 0x1401

! 16-18: each pixel mode drawn by the fill into the back buffer, then swapped in at
! VBlank. r5 = mode, r6 = fill data, r7 = the buffer expected on display.
c_fb1:  mov     #1, r5
        mov.w   k_0101, r6
        mov     #1, r7
        bra     frame
        mov     #16, r4
c_fb2:  mov     #2, r5
        mov.w   k_03e0, r6
        mov     #0, r7
        bra     frame
        mov     #17, r4
c_fb3:  mov     #3, r5
        mov.w   k_ff01, r6
        mov     #1, r7
        bra     frame
        mov     #18, r4

frame:  mov.l   k_vdp, r1
        mov.l   k_pal, r2
        mov.w   k_red, r0
        mov.w   r0, @(2, r2)            ! palette 1
        mov     #-1, r0
        mov.w   r0, @(4, r1)            ! 256 words a fill
        mov     #0, r0
        mov.w   r0, @(6, r1)
        mov.w   k_0100, r0
        mov.w   r0, @(8, r1)            ! line table: every line at 0x100
        mov.w   k_0100, r0
        mov.w   r0, @(6, r1)
        mov     r6, r0
        mov.w   r0, @(8, r1)            ! 0x100-0x1FF
        mov.w   k_0200, r0
        mov.w   r0, @(6, r1)
        mov     r6, r0
        mov.w   r0, @(8, r1)            ! 0x200-0x2FF
        mov     r5, r0
        mov.w   r0, @r1                 ! mode
        mov     r7, r0
        mov.w   r0, @(10, r1)           ! swap request
        mov.l   k_timeout5, r2
2:      mov.w   @(10, r1), r0
        and     #1, r0
        cmp/eq  r7, r0
        bt      3f
        dt      r2
        bf      2b
3:      bra     record
        nop

        .align 2
k_vdp:      .long 0x20004100
k_pal:      .long 0x20004200
k_timeout5: .long 0x00400000
k_0101:     .word 0x0101
k_03e0:     .word 0x03E0
k_ff01:     .word 0xFF01
k_red:      .word 0x001F
k_0100:     .word 0x0100
k_0200:     .word 0x0200

        .align 2
checks: .long c_macl, c_macw, c_divu, c_divs, c_tas, c_slot, c_ill, c_div, c_dov, c_frt
        .long c_wdt, c_fifo, c_vint, c_hint, c_cmd, c_pwm, c_fb1, c_fb2, c_fb3, 0
vectab: .long 16, illegal_h, 0x10C, pwm_h, 0x114, h_h, 0x118, v_h, 0x180, wdt_h, 0
masks:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19
        .long   1 << \n
        .endr
ones:   .long   1, 1
wones:  .word   1, 1
divutab:
        .long   100, 7, 14
        .long   0xFFFE0001, 0xFFFF, 0xFFFF
        .long   12345678, 1000, 12345
        .long   99, 100, 0
        .long   0x7FFF0000, 0x8000, 0xFFFE
        .long   0, 0
divstab:
        .long   100, 7, 14
        .long   -100, 7, -14
        .long   100, -7, -14
        .long   -100, -7, 14
        .long   -32768, 2, -16384
        .long   -5, 9, 0
        .long   0, 0
tonetab:
        .rept   8
        .word   785, 785, 785, 785, 262, 262, 262, 262
        .endr
