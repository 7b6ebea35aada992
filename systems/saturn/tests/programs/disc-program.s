! The test disc's program, loaded by the BIOS at 0x06004000. It checks the machine and
! leaves its results in work RAM high (read through the cache-through mirror):
!   0x06000F00 result: 'PASS' when every check passed, 'FAIL' otherwise (0 while running)
!   0x06000F04 checks passed (bits), 0x06000F08 checks failed (bits)
!   0x06000F0C master loop count, 0x06000F10 slave loop count
!   0x06000F14 VBlank-in interrupts, 0x06000F18 timer 0 interrupts
!   0x06000F1C slave HBlank interrupts, 0x06000F20 DSP end interrupts
!   0x06000F24 level 1 DMA end interrupts, 0x06000F28 slave FRT captures seen
!   0x06000F2C timer 1 interrupts, 0x06000F30 level 2 and 0x06000F34 level 0 DMA ends
!   0x06000F40 a line of text: "ALL CHECKS PASS" or "SOME CHECK FAIL"
! Checks (bit): 0 the BIOS's mailbox (pads idle, TOC track 1 data at FAD 150),
! 1 VBlank-in interrupts, 2 SCU timer 0 interrupts, 3 the slave runs and takes its
! HBlank interrupts, 4 an FRT input capture strobed to the slave, 5 SCU DMA level 1
! with its end interrupt and the data moved, 6 a DSP program (MVI, LPS loop, ENDI with
! its interrupt) and its data RAM read back, 7 the CD block playing the audio track,
! 8 SCU timer 1 on every line, 9 an indirect DMA table of two entries (level 2) with its
! end interrupt, 10 a level 0 DMA started by the VBlank-in factor, 11 CD buffers: four
! data sectors into partition 0, two deleted, the partition emptied.
! Afterwards it stays busy: both SH-2s count, the DSP program restarts every frame and
! the audio track plays on (repeat endless).

        .section .text
        .global _start
_start:
        mov.l   L_res, r8
        mov.l   L_vectors, r0
        ldc     r0, vbr
        mov     #0, r0
        ldc     r0, sr
        ! SCU: VBlank-in, timers 0 and 1, DSP end and the three DMA ends unmasked.
        mov.l   L_scu, r1
        mov.l   L_ims, r0
        mov.l   r0, @r1
        ! Check 0: the BIOS's mailbox.
        mov.l   L_mail, r2
        mov.l   @(0x20,r2), r0
        mov     #-1, r1
        cmp/eq  r1, r0
        bf      1f
        mov.l   @(0x24,r2), r0
        mov.l   L_toc1, r1
        cmp/eq  r1, r0
        bf      1f
        bsr     pass
        mov     #0, r4
        bra     2f
        nop
1:      bsr     failed
        mov     #0, r4
2:      ! The slave's entry.
        mov.l   L_mail, r2
        mov.l   L_slave, r0
        mov.l   r0, @(0x10,r2)
        ! Check 1: VBlank-in interrupts.
        mov     r8, r4
        add     #0x14, r4
        bsr     await
        mov     #3, r5
        bsr     verdict
        mov     #1, r4
        ! Check 2: timer 0 at line 100 of each frame.
        mov.l   L_scu2, r1
        mov     #100, r0
        mov.l   r0, @(0x10,r1)          ! T0C
        mov     #1, r0
        mov.l   r0, @(0x18,r1)          ! T1MD: TENB
        mov     r8, r4
        add     #0x18, r4
        bsr     await
        mov     #2, r5
        bsr     verdict
        mov     #2, r4
        ! Check 3: the slave counts and takes HBlank interrupts.
        mov     r8, r4
        add     #0x1C, r4
        bsr     await
        mov     #10, r5
        bt      3f
        bra     4f
        nop
3:      mov     r8, r4
        add     #0x10, r4
        bsr     await
        mov     #100, r5
4:      bsr     verdict
        mov     #3, r4
        ! Check 4: an FRT input capture strobed to the slave.
        mov.l   L_strobe, r1
        mov     #0, r0
        mov.w   r0, @r1
        mov     r8, r4
        add     #0x28, r4
        bsr     await
        mov     #1, r5
        bsr     verdict
        mov     #4, r4
        bra     dmacheck
        nop

        .align  2
L_res:      .long   0x26000F00
L_vectors:  .long   vectors
L_scu:      .long   0x25FE00A0
L_scu2:     .long   0x25FE0080
L_ims:      .long   0x0000B1C6
L_mail:     .long   0x26000240
L_toc1:     .long   0x41000096
L_slave:    .long   slave
L_strobe:   .long   0x21000000

! Marks check r4 passed or failed (r0, r1, r3 used).
pass:
        mov     r8, r3
        bra     mark
        add     #4, r3
failed:
        mov     r8, r3
        add     #8, r3
mark:   mov     #1, r0                  ! r0 = 1 << r4
        mov     r4, r1
        tst     r1, r1
        bt      2f
1:      shll    r0
        dt      r1
        bf      1b
2:      mov.l   @r3, r1
        or      r0, r1
        rts
        mov.l   r1, @r3
! Marks check r4 by T (set: passed).
verdict:
        bt      pass
        bra     failed
        nop

! Waits until the word at r4 reaches r5, for a bounded time; T set when it did.
await:
        mov.l   L_patience, r3
1:      mov.l   @r4, r0
        cmp/hs  r5, r0
        bt      2f
        dt      r3
        bf      1b
        clrt
2:      rts
        nop
        .align  2
L_patience: .long   4000000

dmacheck:
        ! Check 5: SCU DMA level 1, 64 bytes from the pattern to work RAM low.
        mov.l   L_scu0, r1
        mov.l   L_pattern, r0
        mov.l   r0, @(0x20,r1)          ! D1R
        mov.l   L_low, r0
        mov.l   r0, @(0x24,r1)          ! D1W
        mov     #64, r0
        mov.l   r0, @(0x28,r1)          ! D1C
        mov.w   L_c0101, r0
        mov.l   r0, @(0x2C,r1)          ! D1AD: +4 / +2
        mov     #7, r0
        mov.l   r0, @(0x34,r1)          ! D1MD: start bit
        mov.w   L_c0101, r0
        mov.l   r0, @(0x30,r1)          ! D1EN
        mov     r8, r4
        add     #0x24, r4
        bsr     await
        mov     #1, r5
        bf      2f
        mov.l   L_pattern, r2
        mov.l   L_low, r3
        mov     #16, r5
1:      mov.l   @r2+, r0
        mov.l   @r3+, r1
        cmp/eq  r0, r1
        bf      2f
        dt      r5
        bf      1b
        sett
2:      bsr     verdict
        mov     #5, r4
        ! Check 6: the DSP program; its data RAM word 0 reads 0x1234 afterwards.
        mov.l   L_scu2b, r1
        mov.w   L_c8000, r0
        mov.l   r0, @r1                 ! PPAF: load from PC 0
        mova    dspprog, r0
        mov     r0, r2
        mov     #5, r3
1:      mov.l   @r2+, r0
        mov.l   r0, @(4,r1)             ! PPD
        dt      r3
        bf      1b
        mov.l   L_start, r0
        mov.l   r0, @r1                 ! PPAF: PC 0 and execute
        mov     r8, r4
        add     #0x20, r4
        bsr     await
        mov     #1, r5
        bf      2f
        mov     #0, r0
        mov.l   r0, @(8,r1)             ! PDA: bank 0, word 0
        mov.l   @(12,r1), r0            ! PDD
        mov.w   L_c1234, r2
        cmp/eq  r2, r0
2:      bsr     verdict
        mov     #6, r4
        bra     morechecks
        nop

        .align  2
L_scu0:     .long   0x25FE0000
L_scu2b:    .long   0x25FE0080
L_pattern:  .long   pattern
L_low:      .long   0x20200000
L_start:    .long   0x00018000
L_c0101:    .word   0x0101
L_c8000:    .word   0x8000
L_c1234:    .word   0x1234
        .align  2
dspprog:
        .long   0x80001234              ! MVI #0x1234, MC0
        .long   0xA80000FF              ! MVI #255, LOP
        .long   0xE8000000              ! LPS: the next one 256 times
        .long   0x00000000              ! NOP
        .long   0xF8000000              ! ENDI
pattern:
        .long   0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210
        .long   0x11111111, 0x22222222, 0x33333333, 0x44444444
        .long   0x55555555, 0x66666666, 0x77777777, 0x88888888
        .long   0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC

! T set when r5 longs at r2 and r3 agree (r0, r1 used).
same:
1:      mov.l   @r2+, r0
        mov.l   @r3+, r1
        cmp/eq  r0, r1
        bf      2f
        dt      r5
        bf      1b
        sett
2:      rts
        nop

morechecks:
        ! Check 8: timer 1 on every line (T1MD clear), then both timers off.
        mov.l   L_scu2c, r1
        mov.w   L_c0100, r0
        mov.l   r0, @(0x14,r1)          ! T1S
        mov     #1, r0
        mov.l   r0, @(0x18,r1)          ! TENB
        mov     r8, r4
        add     #0x2C, r4
        bsr     await
        mov     #50, r5
        mov     #0, r0
        mov.l   r0, @(0x18,r1)
        bsr     verdict
        mov     #8, r4
        ! Check 9: an indirect table of two entries on level 2.
        mov.l   L_scu40, r1
        mov.l   L_table, r0
        mov.l   r0, @(4,r1)             ! D2W: the table
        mov.w   L_c0101c, r0
        mov.l   r0, @(12,r1)            ! D2AD
        mov.l   L_indirect, r0
        mov.l   r0, @(20,r1)            ! D2MD: indirect, start bit
        mov.w   L_c0101c, r0
        mov.l   r0, @(16,r1)            ! D2EN
        mov     r8, r4
        add     #0x30, r4
        bsr     await
        mov     #1, r5
        bf      1f
        mov.l   L_pattern2, r2
        mov.l   L_low100, r3
        bsr     same
        mov     #16, r5
1:      bsr     verdict
        mov     #9, r4
        ! Check 10: level 0 waits for VBlank-in (factor 0), then it is switched off.
        mov.l   L_scu0c, r1
        mov.l   L_pattern2, r0
        mov.l   r0, @r1                 ! D0R
        mov.l   L_low200, r0
        mov.l   r0, @(4,r1)             ! D0W
        mov     #64, r0
        mov.l   r0, @(8,r1)             ! D0C
        mov.w   L_c0101c, r0
        mov.l   r0, @(12,r1)            ! D0AD
        mov     #0, r0
        mov.l   r0, @(20,r1)            ! D0MD: VBlank-in
        mov.w   L_c0100, r0
        mov.l   r0, @(16,r1)            ! D0EN: enabled, not started
        mov     r8, r4
        add     #0x34, r4
        mov.l   @r4, r5                 ! the BIOS's own level 0 end was taken at the unmask
        bsr     await
        add     #1, r5
        mov     #0, r0
        mov.l   r0, @(16,r1)
        bf      1f
        mov.l   L_pattern2, r2
        mov.l   L_low200, r3
        bsr     same
        mov     #16, r5
1:      bsr     verdict
        mov     #10, r4
        ! Check 11: four sectors from FAD 150 through filter 0 into partition 0.
        mov.w   L_c1080, r4
        mov.w   L_c150, r5
        mov.w   L_c0080, r6
        bsr     cd_cmd
        mov     #4, r7
        mov.w   L_c2000, r9
1:      mov.w   L_c5100, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov     r3, r0
        cmp/eq  #4, r0
        bt      2f
        dt      r9
        bf      1b
        bra     4f
        clrt
2:      mov.w   L_c6200, r4             ! delete slots 0-1
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #2, r7
        mov.w   L_c5100, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov     r3, r0
        cmp/eq  #2, r0
        bf      4f
        mov.w   L_c4800, r4             ! reset selector: partition 0 emptied
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov.w   L_c5100, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov     r3, r0
        cmp/eq  #0, r0
4:      bsr     verdict
        mov     #11, r4
        bra     cdcheck
        nop
        .align  2
L_c1080:    .word   0x1080
L_c150:     .word   150
L_c0080:    .word   0x0080
L_c2000:    .word   2000
L_c5100:    .word   0x5100
L_c6200:    .word   0x6200
L_c4800:    .word   0x4800
        .align  2

        .align  2
L_scu0c:    .long   0x25FE0000
L_scu2c:    .long   0x25FE0080
L_scu40:    .long   0x25FE0040
L_table:    .long   dmatable
L_indirect: .long   0x01000007
L_pattern2: .long   pattern
L_low100:   .long   0x20200100
L_low200:   .long   0x20200200
L_c0100:    .word   0x0100
L_c0101c:   .word   0x0101
        .align  2
dmatable:
        .long   32, 0x00200100, pattern
        .long   32, 0x00200120, pattern + 32 + 0x80000000

cdcheck:
        ! Check 7: the audio track plays (track 2 to its end, repeat endless), its sound
        ! reaching the SCSP's CD input at full send level.
        mov.l   L_scsp, r1
        mov     #15, r0
        mov.w   r0, @r1                 ! MVOL
        mov.l   L_slot16, r1
        mov.w   L_efsdl, r0
        mov.w   r0, @r1
        add     #0x20, r1
        mov.w   r0, @r1
        mov.w   L_c1000, r4
        mov.w   L_c0201, r5
        mov.w   L_c0F00, r6
        bsr     cd_cmd
        mov.w   L_c0201, r7
        mov.l   L_patience2, r9
1:      mov     #0, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        shlr8   r0
        and     #15, r0
        cmp/eq  #3, r0
        bt      2f
        dt      r9
        bf      1b
        clrt
2:      bsr     verdict
        mov     #7, r4
        ! The verdict and its text.
        mov.l   @(8,r8), r0
        tst     r0, r0
        mova    passtext, r0
        mov.l   L_pass, r1
        bt      3f
        mova    failtext, r0
        mov.l   L_failw, r1
3:      mov     r8, r2
        add     #0x40, r2
        mov     #4, r3
4:      mov.l   @r0+, r4
        mov.l   r4, @r2
        dt      r3
        bf/s    4b
        add     #4, r2
        mov.l   r1, @r8
        ! Busy: count.
5:      mov.l   @(12,r8), r0
        add     #1, r0
        bra     5b
        mov.l   r0, @(12,r8)

        .align  2
L_scsp:     .long   0x25B00400
L_slot16:   .long   0x25B00216
L_patience2: .long  2000
L_pass:     .long   0x50415353
L_failw:    .long   0x4641494C
L_efsdl:    .word   0x00E0
L_c1000:    .word   0x1000
L_c0201:    .word   0x0201
L_c0F00:    .word   0x0F00
        .align  2
passtext:   .ascii  "ALL CHECKS PASS\0"
failtext:   .ascii  "SOME CHECK FAIL\0"

! CD command: CR1-CR4 in r4-r7; r0 = the answer's CR1, r3 its CR4.
cd_cmd:
        mov.l   L_hirq, r1
1:      mov.w   @r1, r0
        tst     #1, r0
        bt      1b
        mov.w   L_notcmok, r0
        mov.w   r0, @r1
        mov.l   L_cr1, r2
        mov.w   r4, @r2
        add     #4, r2
        mov.w   r5, @r2
        add     #4, r2
        mov.w   r6, @r2
        add     #4, r2
        mov.w   r7, @r2
2:      mov.w   @r1, r0
        tst     #1, r0
        bt      2b
        mov.l   L_cr1, r2
        mov.w   @(12,r2), r0
        extu.w  r0, r3
        mov.w   @r2, r0
        rts
        extu.w  r0, r0
        .align  2
L_hirq:     .long   0x25890008
L_cr1:      .long   0x25890018
L_notcmok:  .word   0xFFFE
        .align  2

! ---- Interrupt handlers of the master
count_at:                                ! adds 1 to the word at r1 (r0 used)
        mov.l   @r1, r0
        add     #1, r0
        rts
        mov.l   r0, @r1

vblank:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        sts.l   pr, @-r15
        mov.l   L_res2, r1
        add     #0x14, r1
        bsr     count_at
        nop
        ! Once the DSP check has run, restart its program each frame while it is idle.
        mov.l   L_res2, r1
        mov.l   @(0x20,r1), r0
        tst     r0, r0
        bt      1f
        mov.l   L_ppaf, r1
        mov.l   @r1, r0
        mov.l   L_ex, r1
        tst     r1, r0
        bf      1f
        mov.l   L_ppaf, r1
        mov.l   L_start2, r0
        mov.l   r0, @r1
1:      lds.l   @r15+, pr
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte                             ! the slot runs after the return's pops
        nop

        .macro  counter name, offset
\name:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L_res2, r1
        mov.l   @(\offset,r1), r0
        add     #1, r0
        mov.l   r0, @(\offset,r1)
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop
        .endm

        counter timer0, 0x18
        counter dspend, 0x20
        counter dmaend, 0x24
        counter slavehblank, 0x1C
        counter timer1, 0x2C
        counter dma2end, 0x30
        counter dma0end, 0x34

ignore:
        rte
        nop

        .align  2
L_res2:     .long   0x26000F00
L_ppaf:     .long   0x25FE0080
L_ex:       .long   0x00010000
L_start2:   .long   0x00018000

! ---- The slave: counts, notes the first FRT capture, takes its HBlank interrupts.
slave:
        mov.l   L_svectors, r0
        ldc     r0, vbr
        mov     #0, r0
        ldc     r0, sr
        mov.l   L_res3, r8
        mov.l   L_ftcsr, r2
1:      mov.l   @(0x10,r8), r0
        add     #1, r0
        mov.l   r0, @(0x10,r8)
        mov.b   @r2, r0
        tst     #0x80, r0
        bt      1b
        and     #0x7F, r0
        mov.b   r0, @r2                 ! ICF cleared
        mov.l   @(0x28,r8), r0
        add     #1, r0
        mov.l   r0, @(0x28,r8)
        ! Captured: from here on only count, in work RAM.
2:      mov.l   @(0x10,r8), r0
        add     #1, r0
        bra     2b
        mov.l   r0, @(0x10,r8)
        .align  2
L_svectors: .long   svectors
L_res3:     .long   0x26000F00
L_ftcsr:    .long   0xFFFFFE11

! ---- Vector tables
        .align  2
vectors:
        .rept   64
        .long   ignore
        .endr
        .long   vblank                  ! 0x40 VBlank-in
        .long   ignore, ignore
        .long   timer0                  ! 0x43 timer 0
        .long   timer1                  ! 0x44 timer 1
        .long   dspend                  ! 0x45 DSP end
        .long   ignore, ignore, ignore
        .long   dma2end                 ! 0x49 level 2 DMA end
        .long   dmaend                  ! 0x4A level 1 DMA end
        .long   dma0end                 ! 0x4B level 0 DMA end
        .rept   52
        .long   ignore
        .endr
svectors:
        .rept   65
        .long   ignore
        .endr
        .long   slavehblank             ! 65: HBlank-in
        .rept   62
        .long   ignore
        .endr
