! Self-checks of addressing corner cases, illegal codes and the on-chip modules, on the
! Saturn test bus, linked at 0x06000000. Like checks.s: R13 holds the check number and
! R12 its name; a failure stores both at "result", success stores 0x600D there. The
! host steps the timers between slices, pulses external level 2 after each slice (as
! a machine's own interrupts would; under the alternative timing an on-chip request
! waits for such a check) and sets CCR (cache on or off) beforehand. A write to
! 0x21800000 strobes the FRT's input capture, as the Saturn's master SH-2 sees it.

        .text
        .global _start
_start:
        ! ---- 1: post-increment loads with n = m keep the loaded value
        mov     #1, r13
        mova    name_postinc, r0
        mov     r0, r12
        mova    bytes, r0
        mov     r0, r1
        mov.b   @r1+, r1            ! 0x80 sign-extended
        mov     #-128, r0
        cmp/eq  r0, r1
        bf      fail
        mova    bytes, r0
        mov     r0, r1
        mov.w   @r1+, r1
        mov.l   w8001, r0
        cmp/eq  r0, r1
        bf      fail

        ! ---- 2: pre-decrement stores with n = m store the old value
        mov     #2, r13
        mova    name_predec, r0
        mov     r0, r12
        mov.l   scratch, r1
        mov     r1, r4
        mov.l   r1, @-r1
        mov     r4, r5
        add     #-4, r5
        cmp/eq  r5, r1
        bf      fail
        mov.l   @r1, r0
        cmp/eq  r4, r0
        bf      fail
        mov     r1, r4
        mov.b   r1, @-r1
        mov.b   @r1, r0
        extu.b  r0, r0
        extu.b  r4, r5
        cmp/eq  r5, r0
        bf      fail
        bra     illegal_checks
        nop

        .align 2
w8001:      .long 0xFFFF8001
scratch:    .long 0x060F0010
bytes:      .byte 0x80, 0x01, 0, 0

        ! ---- 3: illegal codes push their own address, in a slot the target - 2
illegal_checks:
        mov     #3, r13
        mova    name_illegal, r0
        mov     r0, r12
        mov.l   vbr_at, r1
        ldc     r1, vbr
        mov.l   p_ill_handler, r0
        mov.l   r0, @(16, r1)
        mov.l   p_ill_at, r10
        mov.l   p_back1, r11
ill_at:
        .word   0xFFFF
        bra     fail
        nop
back1:
        cmp/eq  r10, r2
        bf      fail
        mov.l   p_target, r10
        add     #-2, r10
        mov.l   p_back2, r11
        bra     ill_target
        .word   0xFFFF              ! in the slot
        bra     fail
        nop
ill_target:
        bra     fail
        nop
back2:
        cmp/eq  r10, r2
        bf      fail
        bra     frt_checks
        nop

ill_handler:
        mov.l   @r15+, r2           ! the pushed PC
        mov.l   @r15+, r3
        jmp     @r11
        nop

        .align 2
vbr_at:         .long 0x060E0000
p_ill_handler:  .long ill_handler
p_ill_at:       .long ill_at
p_back1:        .long back1
p_target:       .long ill_target
p_back2:        .long back2

        ! ---- 4: FRT compare match A (clearing the counter), then overflow
frt_checks:
        mov     #4, r13
        mova    name_frt, r0
        mov     r0, r12
        mov.l   frt, r1
        mov     #0, r0
        mov.b   r0, @(6, r1)        ! TCR: a count every 8 cycles
        mov.b   r0, @(7, r1)        ! TOCR: OCRA
        mov     #64, r0
        mov.w   r0, @(4, r1)        ! OCRA
        mov     #1, r0
        mov.b   r0, @(1, r1)        ! FTCSR: CCLRA
        mov     #0, r0
        mov.w   r0, @(2, r1)        ! FRC
        mov.l   limit, r5
frt_match:
        mov.b   @(1, r1), r0
        tst     #8, r0
        bf      frt_matched
        dt      r5
        bf      frt_match
        bra     fail
        nop
frt_matched:
        mov.w   @(2, r1), r0        ! cleared at the match: small
        extu.w  r0, r0
        mov     #64, r3
        cmp/hs  r3, r0
        bt      fail
        mov     #0, r0
        mov.b   r0, @(1, r1)        ! OCFA read as 1, now cleared; CCLRA off
        mov.b   @(1, r1), r0
        tst     #8, r0
        bf      fail
        mov.l   near_top, r0
        mov.w   r0, @(2, r1)        ! FRC 0xFFF0
        mov.l   limit, r5
frt_overflow:
        mov.b   @(1, r1), r0
        tst     #2, r0
        bf      frt_overflowed
        dt      r5
        bf      frt_overflow
        bra     fail
        nop
frt_overflowed:
        mov     #0, r0
        mov.b   r0, @(1, r1)
        bra     wdt_checks
        nop

        .align 2
frt:        .long 0xFFFFFE10
limit:      .long 100000
near_top:   .long 0xFFF0

        ! ---- 5: WDT in interval mode (OVF) and in watchdog mode (WOVF)
wdt_checks:
        mov     #5, r13
        mova    name_wdt, r0
        mov     r0, r12
        mov.l   wdt, r1
        mov.l   wtcnt_f0, r0
        mov.w   r0, @r1
        mov.l   interval_on, r0
        mov.w   r0, @r1
        mov.l   limit2, r5
wdt_interval:
        mov.b   @r1, r0
        tst     #128, r0
        bf      wdt_interval_done
        dt      r5
        bf      wdt_interval
        bra     fail
        nop
wdt_interval_done:
        mov.l   timer_off, r0
        mov.w   r0, @r1
        mov.b   @(3, r1), r0        ! RSTCSR: no watchdog overflow yet
        tst     #128, r0
        bf      fail
        mov.l   wtcnt_f0, r0
        mov.w   r0, @r1
        mov.l   watchdog_on, r0
        mov.w   r0, @r1
        mov.l   limit2, r5
wdt_watchdog:
        mov.b   @(3, r1), r0
        tst     #128, r0
        bf      wdt_watchdog_done
        dt      r5
        bf      wdt_watchdog
        bra     fail
        nop
wdt_watchdog_done:
        mov.l   timer_off, r0
        mov.w   r0, @r1
        bra     sleep_checks
        nop

        .align 2
wdt:            .long 0xFFFFFE80
wtcnt_f0:       .long 0x5AF0
interval_on:    .long 0xA520
watchdog_on:    .long 0xA560
timer_off:      .long 0xA500
limit2:         .long 100000

        ! ---- 6: SLEEP waits for the FRT's compare interrupt
sleep_checks:
        mov     #6, r13
        mova    name_sleep, r0
        mov     r0, r12
        mov.l   vbr_at2, r1
        mov.l   p_frt_handler, r0
        mov.l   r0, @r1             ! vector 0x60
        mov.l   vbr_ext, r1
        mov.l   p_ext_handler, r0
        mov.l   r0, @r1             ! the host's level 2 pulses: vector 65
        mov.l   iprb, r1
        mov.l   iprb_frt, r0
        mov.w   r0, @r1             ! FRT at level 5
        mov.l   vcrc_ocia, r0
        mov.w   r0, @(6, r1)        ! VCRC: compare vector 0x60
        mov     #0, r7
        mov     #0, r0
        ldc     r0, sr
        mov.l   frt2, r1
        mov.b   @(1, r1), r0        ! flags left by the checks above, cleared
        mov     #1, r0
        mov.b   r0, @(1, r1)        ! CCLRA
        mov     #0, r0
        mov.w   r0, @(2, r1)        ! FRC 0
        mov     #8, r0
        mov     #100, r5
        mov.b   r0, @(0, r1)        ! TIER: OCIAE
sleep_again:
        sleep                       ! the host's pulses wake it too: sleep on
        mov     r7, r0
        cmp/eq  #1, r0
        bt      sleep_done
        dt      r5
        bf      sleep_again
        bra     fail
        nop
sleep_done:
        mov     #0xF0, r0
        extu.b  r0, r0
        ldc     r0, sr
        bra     dma_checks
        nop

frt_handler:
        mov     #1, r7
        mov.l   frt2, r8
        mov     #1, r0
        mov.b   r0, @(0, r8)        ! TIER: compare interrupt off
        mov.b   @(1, r8), r0
        mov     #0, r0
        mov.b   r0, @(1, r8)        ! OCFA cleared
        rte
        nop

ext_handler:
        rte
        nop

        .align 2
vbr_ext:        .long 0x060E0000 + 65 * 4
p_ext_handler:  .long ext_handler
vbr_at2:        .long 0x060E0000 + 0x60 * 4
p_frt_handler:  .long frt_handler
frt2:           .long 0xFFFFFE10
iprb:           .long 0xFFFFFE60
iprb_frt:       .long 0x0500
vcrc_ocia:      .long 0x0060

        ! ---- 7: DMA in sixteen-byte units updates cached lines; TCR 0 runs on
dma_checks:
        mov     #7, r13
        mova    name_dma, r0
        mov     r0, r12
        mov.l   src, r2
        mov.l   dst, r3
        mov     #8, r5
        mov.l   pattern, r0
dma_fill:
        mov.l   r0, @r2
        mov.l   @r3, r6             ! the destination's line is now cached
        add     #4, r2
        add     #4, r3
        add     #1, r0
        dt      r5
        bf      dma_fill
        mov.l   dmac, r1
        mov     #1, r0
        mov.l   r0, @(0x30, r1)     ! DMAOR: DME
        mov.l   src, r0
        mov.l   r0, @(0, r1)        ! SAR0
        mov.l   dst, r0
        mov.l   r0, @(4, r1)        ! DAR0
        mov     #8, r0
        mov.l   r0, @(8, r1)        ! TCR0: eight longs
        mov.l   chcr16, r0
        mov.l   r0, @(12, r1)       ! CHCR0 starts it
        mov.l   limit3, r5
dma_wait:
        mov.l   @(12, r1), r0
        tst     #2, r0
        bf      dma_done
        dt      r5
        bf      dma_wait
        bra     fail
        nop
dma_done:
        mov.l   @(0, r1), r0        ! SAR0 and DAR0 followed the two units
        mov.l   src_end, r3
        cmp/eq  r3, r0
        bf      fail
        mov.l   @(4, r1), r0
        mov.l   dst_end, r3
        cmp/eq  r3, r0
        bf      fail
        mov     #0, r0
        mov.l   r0, @(12, r1)       ! TE cleared, channel off
        mov.l   dst, r3
        mov     #8, r5
        mov.l   pattern, r4
dma_compare:
        mov.l   @r3+, r0
        cmp/eq  r4, r0
        bf      fail
        add     #1, r4
        dt      r5
        bf      dma_compare
        bra     dma_tcr0
        nop

        .align 2
src:        .long 0x06081000
dst:        .long 0x06080000
pattern:    .long 0x13570000
dmac:       .long 0xFFFFFF80
chcr16:     .long 0x5E01
limit3:     .long 100000
src_end:    .long 0x06081020
dst_end:    .long 0x06080020

dma_tcr0:
        mov.l   src2, r0
        mov.l   r0, @(0, r1)        ! SAR0
        mov.l   spare, r0
        mov.l   r0, @(4, r1)        ! DAR0
        mov     #0, r0
        mov.l   r0, @(8, r1)        ! TCR0 0: 2^24 units
        mov.l   chcr_fixed, r0
        mov.l   r0, @(12, r1)       ! fixed source, longs, auto request
        mov     #50, r5
dma_spin:
        dt      r5
        bf      dma_spin
        mov     #0, r0
        mov.l   r0, @(12, r1)       ! stopped by clearing DE
        mov.l   @(12, r1), r0
        tst     #2, r0
        bf      fail                ! not ended
        mov.l   @(8, r1), r0        ! TCR keeps its programmed value
        tst     r0, r0
        bf      fail
        mov.l   spare, r3           ! units went: the first two longs copied
        mov.l   @r3+, r0
        mov.l   pattern2, r4
        cmp/eq  r4, r0
        bf      fail
        mov.l   @r3+, r0
        cmp/eq  r4, r0
        bf      fail

        ! ---- 8: the input capture copies FRC to FICR and sets ICF
        mov     #8, r13
        mova    name_capture, r0
        mov     r0, r12
        mov.l   frt3, r1
        mov.l   strobe, r2
        mov.b   @(1, r1), r0        ! flags left by the checks above, cleared
        mov     #0, r0
        mov.b   r0, @(1, r1)
        mov.w   frc_start, r0
        mov.w   r0, @(2, r1)        ! FRC 0x100
        mov.l   r0, @r2             ! strobe
        mov.w   @(8, r1), r0        ! FICR: FRC at the strobe, a count or two on
        extu.w  r0, r4
        mov.w   frc_start, r0
        cmp/hs  r0, r4
        bf      fail
        add     #4, r0
        cmp/hs  r0, r4
        bt      fail
        mov.b   @(1, r1), r0        ! ICF set, and read as 1
        tst     #128, r0
        bt      fail
        mov     #0, r0
        mov.b   r0, @(1, r1)        ! so this write clears it
        mov.b   @(1, r1), r0
        tst     #128, r0
        bf      fail
        mov     #40, r5
capture_wait:
        dt      r5
        bf      capture_wait
        mov.b   r0, @r2             ! a byte strobe captures a later count
        mov.w   @(8, r1), r0
        extu.w  r0, r0
        cmp/hi  r4, r0
        bf      fail
        mov.b   @(1, r1), r0
        tst     #128, r0
        bt      fail
        mov     #0, r0
        mov.b   r0, @(1, r1)

        ! ---- all passed
        mov.l   result, r1
        mov.l   good, r0
        mov.l   r0, @r1
        bra     .
        nop

fail:
        mov.l   result, r1
        mov.l   r13, @r1
        mov.l   r12, @(4,r1)
        bra     .
        nop

        .align 2
frc_start:  .word 0x100
        .align 2
frt3:       .long 0xFFFFFE10
strobe:     .long 0x21800000
chcr_fixed: .long 0x4A01
spare:      .long 0x060F0020
src2:       .long 0x26081000
pattern2:   .long 0x13570000
result:     .long 0x060F1000
good:       .long 0x0000600D
        .align 2
name_postinc: .asciz "post-increment with n = m"
        .align 2
name_predec:  .asciz "pre-decrement with n = m"
        .align 2
name_illegal: .asciz "illegal code pushes, also in a slot"
        .align 2
name_frt:     .asciz "FRT compare and overflow"
        .align 2
name_wdt:     .asciz "WDT interval and watchdog modes"
        .align 2
name_sleep:   .asciz "SLEEP until the FRT interrupt"
        .align 2
name_dma:     .asciz "DMA sixteen-byte units, cache update, SAR and DAR, TCR 0"
        .align 2
name_capture: .asciz "FRT input capture"
