! Self-checks for the SH-2 on the Saturn test bus, linked at 0x06000000 (the reset
! vector). Each check leaves its number in R13 and its name in R12; on a failure the
! program stores both at "result" and stops; when all pass it stores 0x600D there.
! Runs under both timing profiles and with the cache on or off (the test sets CCR).

        .text
        .global _start
_start:
        ! ---- 1: unsigned 32-bit division by DIV0U/DIV1 against the on-chip divider
        mov     #1, r13
        mova    name_div1, r0
        mov     r0, r12
        mova    div_table, r0
        mov     r0, r8
        mov     #div_count, r9
div_loop:
        mov.l   @r8+, r2            ! dividend
        mov.l   @r8+, r1            ! divisor
        mov     r2, r4
        mov     #0, r0
        div0u
        .rept 32
        rotcl   r2
        div1    r1, r0
        .endr
        rotcl   r2                  ! r2 = quotient by steps
        mov.l   dvsr, r5
        mov.l   r1, @r5             ! DVSR
        mov.l   r4, @(4,r5)         ! DVDNT starts the divider
        mov.l   @(4,r5), r6         ! quotient from the divider
        cmp/eq  r2, r6
        bf      fail
        dt      r9
        bf      div_loop

        ! ---- 2: MAC.W with S set saturates MACL
        mov     #2, r13
        mova    name_macw, r0
        mov     r0, r12
        mova    words, r0
        mov     r0, r1
        mov     r0, r2
        add     #2, r2
        mov.l   almost_max, r0
        clrmac
        lds     r0, macl
        stc     sr, r0              ! S on
        or      #2, r0
        ldc     r0, sr
        mac.w   @r1+, @r2+          ! 0x7FFF * 0x7FFF on top of 0x7FFFFFF0
        stc     sr, r0              ! S off
        and     #0xFD, r0
        ldc     r0, sr
        sts     macl, r3
        mov.l   max_long, r0
        cmp/eq  r0, r3
        bf      fail
        ! each pointer moved past its word
        mova    words, r0
        add     #2, r0
        cmp/eq  r0, r1
        bf      fail
        add     #2, r0
        cmp/eq  r0, r2
        bf      fail

        ! ---- 3: TAS.B sets T on a zero byte and sets its bit 7
        mov     #3, r13
        mova    name_tas, r0
        mov     r0, r12
        mov.l   scratch, r1
        mov     #0, r0
        mov.b   r0, @r1
        tas.b   @r1
        bf      fail
        mov.b   @r1, r0             ! sign-extended: 0x80 reads as -128
        cmp/eq  #-128, r0
        bf      fail
        tas.b   @r1
        bt      fail

        ! ---- 4: MOV.L @Rm+,Rn with n = m keeps the loaded value
        mov     #4, r13
        mova    name_postinc, r0
        mov     r0, r12
        mova    marker, r0
        mov     r0, r1
        mov.l   @r1+, r1
        mov.l   marker, r0
        cmp/eq  r0, r1
        bf      fail

        ! ---- 5: the delay slot runs before the branch target
        mov     #5, r13
        mova    name_slot, r0
        mov     r0, r12
        mov     #0, r3
        bra     slot_target
        add     #7, r3
        bra     fail
        nop
slot_target:
        mov     r3, r0
        cmp/eq  #7, r0
        bf      fail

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
dvsr:       .long 0xFFFFFF00
almost_max: .long 0x7FFFFFF0
max_long:   .long 0x7FFFFFFF
scratch:    .long 0x060F0000
result:     .long 0x060F1000
good:       .long 0x0000600D
marker:     .long 0x5A5AC3C3
words:      .word 0x7FFF, 0x7FFF
        .align 2
div_table:
        .long 100, 7
        .long 0x7FFFFFFF, 1
        .long 0x7FFFFFFF, 0x7FFFFFFF
        .long 0x12345678, 0x1234
        .long 5, 9
        .long 0x40000000, 3
        .long 0x7FFFFFFE, 0x10000
        .long 1, 1
        .set div_count, 8
        .align 2
name_div1:    .asciz "DIV0U/DIV1 against the divider"
        .align 2
name_macw:    .asciz "MAC.W saturation"
        .align 2
name_tas:     .asciz "TAS.B"
        .align 2
name_postinc: .asciz "MOV.L @R1+,R1"
        .align 2
name_slot:    .asciz "delay slot"
