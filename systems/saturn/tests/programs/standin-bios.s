! Vantile's stand-in Saturn BIOS: enough of the boot protocol to start a disc.
! Master: SCU set up (all interrupts masked), slave on (SSHON), INTBACK for the pads,
! then the CD block: initialize, TOC, IP.BIN (sectors 0-15) through the data port into
! 0x06002000, the root directory, the first file's information, the file read through
! SCU DMA level 0 to IP.BIN's first-read address, and a jump there.
! Slave: waits for an entry address in the mailbox and jumps to it.
!
! Mailbox (work RAM high, read through the cache-through mirror):
!   0x06000240 slave flag (the master sets it before turning the slave on)
!   0x06000250 slave entry address (the program writes it)
!   0x06000260 pad words of INTBACK (OREG2-3 of port 1, OREG6-7 of port 2)
!   0x06000264 TOC entry of track 1 (control/ADR and FAD)
!   0x06000268 FAD of the file read, 0x0600026C its size
!   0x06000270 boot stage: 'BOOT' at the jump, or 'FAIL' and a reason at 0x06000274
!   0x06000280 the last CD answer, CR1-CR4

        .include "bios-vectors.inc"

        .align  2
entry:
        mov.l   L_mailbox, r8
        mov.l   @r8, r0          ! slave flag set: this is the slave
        tst     r0, r0
        bf      slave
        mov.l   L_stack, r15
        mov     #0, r0
        ldc     r0, vbr
        ! SCU: every interrupt masked, none pending.
        mov.l   L_scu, r1
        mov.l   L_ims, r0
        mov.l   r0, @r1                 ! IMS
        mov     #0, r0
        mov.l   r0, @(4,r1)             ! IST
        ! Slave on.
        mov     #1, r0
        mov.l   r0, @r8
        mov     #2, r4
        bsr     smpc_cmd
        nop
        ! INTBACK: no status, the pads.
        mov.l   L_smpc, r1
        mov     #0, r0
        mov.b   r0, @(1,r1)
        mov     #8, r0
        mov.b   r0, @(3,r1)
        mov     #-16, r0
        mov.b   r0, @(5,r1)
        mov     #0x10, r4
        bsr     smpc_cmd
        nop
        mov.l   L_smpc, r1
        mov     #0x25, r0
        mov.b   @(r0,r1), r2
        extu.b  r2, r2
        shll8   r2
        mov     #0x27, r0
        mov.b   @(r0,r1), r3
        extu.b  r3, r3
        or      r3, r2
        shll16  r2
        mov     #0x2D, r0
        mov.b   @(r0,r1), r3
        extu.b  r3, r3
        shll8   r3
        or      r3, r2
        mov     #0x2F, r0
        mov.b   @(r0,r1), r3
        extu.b  r3, r3
        or      r3, r2
        mov.l   r2, @(0x20,r8)
        bra     cdboot
        nop

        .align  2
L_mailbox:  .long   0x26000240
L_stack:    .long   0x06002000
L_scu:      .long   0x25FE00A0
L_ims:      .long   0x0000BFFF
L_smpc:     .long   0x20100000

! The slave: its own stack, then wait for the program's entry address.
slave:
        mov.l   L_slavestack, r15
1:      mov.l   @(0x10,r8), r0
        tst     r0, r0
        bt      1b
        jmp     @r0
        nop
        .align  2
L_slavestack: .long 0x06001000

! A stop for exceptions and failures: 'FAIL' with the reason in r4.
fail:
        mov.l   L_mailbox2, r8
        mov.l   L_fail, r0
        mov.l   r0, @(0x30,r8)
        mov.l   r4, @(0x34,r8)
halt:
        bra     halt
        nop
        .align  2
L_mailbox2: .long   0x26000240
L_fail:     .long   0x4641494C

        .include "smpc-cmd.inc"
        .align  2
L_sf:       .long   0x20100063
L_comreg:   .long   0x2010001F

! CD command: CR1-CR4 in r4-r7. Waits for CMOK, clears it, writes the four registers,
! waits for CMOK again and keeps the answer at mailbox + 0x80 (r0 = CR1).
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
        mov.l   L_answer, r3
        mov.w   @r2, r0
        mov.w   r0, @r3
        add     #4, r2
        mov.w   @r2, r0
        mov.w   r0, @(2,r3)
        add     #4, r2
        mov.w   @r2, r0
        mov.w   r0, @(4,r3)
        add     #4, r2
        mov.w   @r2, r0
        mov.w   r0, @(6,r3)
        mov.w   @r3, r0
        rts
        nop
        .align  2
L_hirq:     .long   0x25890008
L_cr1:      .long   0x25890018
L_answer:   .long   0x26000280
L_notcmok:  .word   0xFFFE
        .align  2

! Waits until HIRQ has a bit of the mask in r4.
cd_wait:
        mov.l   L_hirq2, r1
1:      mov.w   @r1, r0
        tst     r4, r0
        bt      1b
        rts
        nop
        .align  2
L_hirq2:    .long   0x25890008

! Waits until partition 0 holds r9 sectors (Get Sector Number).
cd_wait_sectors:
        sts.l   pr, @-r15
1:      mov.w   L_c5100, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov.l   L_answer2, r3
        mov.w   @(6,r3), r0
        extu.w  r0, r0
        cmp/hs  r9, r0
        bf      1b
        lds.l   @r15+, pr
        rts
        nop
        .align  2
L_answer2:  .long   0x26000280
L_c5100:    .word   0x5100
        .align  2

cdboot:
        ! Initialize with a soft reset (filters connected to their partitions).
        mov.w   L_c0401, r4
        mov     #1, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        ! The table of contents: 204 words through the data port; track 1's entry kept.
        mov.w   L_c0200, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov.l   L_port16, r1
        mov.w   @r1, r2
        shll16  r2
        mov.w   @r1, r3
        extu.w  r3, r3
        or      r3, r2
        mov.l   r2, @(0x24,r8)
        mov.w   L_c202, r5              ! the other 202 words
1:      mov.w   @r1, r0
        dt      r5
        bf      1b
        bsr     cd_end_transfer
        nop
        ! The drive to filter 0.
        mov.w   L_c3000, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        ! IP.BIN: FAD 150, 16 sectors, through the data port into 0x06002000.
        mov.w   L_c1080, r4
        mov.w   L_c150, r5
        mov.w   L_c0080, r6
        bsr     cd_cmd
        mov     #16, r7
        mov     #16, r9
        bsr     cd_wait_sectors
        nop
        mov.w   L_c6300, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #16, r7
        mov.l   L_port32, r1
        mov.l   L_ipbin, r2
        mov.w   L_c8192, r3             ! 16 x 512 longs
2:      mov.l   @r1, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    2b
        add     #4, r2
        bsr     cd_end_transfer
        nop
        mov.l   L_ipbin, r2
        mov.l   @r2, r0
        mov.l   L_sega, r1
        cmp/eq  r1, r0
        bt      3f
        bra     fail
        mov     #1, r4
3:      bra     cdfile
        nop
        .align  2
L_port16:   .long   0x25898000
L_port32:   .long   0x25818000
L_ipbin:    .long   0x26002000
L_sega:     .long   0x53454741
L_c0401:    .word   0x0401
L_c0200:    .word   0x0200
L_c202:     .word   202
L_c3000:    .word   0x3000
L_c1080:    .word   0x1080
L_c150:     .word   150
L_c0080:    .word   0x0080
L_c6300:    .word   0x6300
L_c8192:    .word   8192
        .align  2

cd_end_transfer:
        sts.l   pr, @-r15
        mov.w   L_c0600, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        lds.l   @r15+, pr
        rts
        nop
        .align  2
L_c0600:    .word   0x0600
        .align  2

cdfile:
        ! The root directory, its scope, and the information of its first file (id 2).
        mov.w   L_c7000, r4
        mov     #0, r5
        mov.w   L_c00FF, r6
        bsr     cd_cmd
        mov     #-1, r7
        mov.w   L_c7200, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #0, r7
        mov.l   L_answer3, r3
        mov.w   @(2,r3), r0             ! files in the directory
        extu.w  r0, r0
        cmp/pl  r0
        bt      1f
        bra     fail
        mov     #2, r4
1:      mov.w   L_c7300, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #2, r7
        mov.l   L_port16b, r1
        mov.w   @r1, r2
        shll16  r2
        mov.w   @r1, r3
        extu.w  r3, r3
        or      r3, r2
        mov.l   r2, @(0x28,r8)          ! FAD
        mov.w   @r1, r2
        shll16  r2
        mov.w   @r1, r3
        extu.w  r3, r3
        or      r3, r2
        mov.l   r2, @(0x2C,r8)          ! size
        mov.w   @r1, r0
        mov.w   @r1, r0
        bsr     cd_end_transfer
        nop
        ! Read file 2 through filter 0; wait for the end of the file (EFLS).
        mov.l   L_hirq3, r1
        mov.w   L_notefls, r0
        mov.w   r0, @r1
        mov.w   L_c7400, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     #2, r7
        mov.w   L_efls, r4
        bsr     cd_wait
        nop
        ! Sectors = (size + 2047) / 2048.
        mov.l   @(0x2C,r8), r9
        mov.w   L_c2047, r0
        add     r0, r9
        shlr8   r9
        shlr2   r9
        shlr    r9
        bsr     cd_wait_sectors
        nop
        mov.w   L_c6300b, r4
        mov     #0, r5
        mov     #0, r6
        bsr     cd_cmd
        mov     r9, r7
        ! SCU DMA level 0 from the data port to the first-read address.
        mov.l   L_scu0, r1
        mov.l   L_port32b, r0
        mov.l   r0, @r1                 ! D0R
        mov.l   L_ipbin2, r2
        mov.l   @r2, r10                ! IP.BIN 0xF0: first-read address
        mov.l   r10, @(4,r1)            ! D0W
        mov     r9, r0
        shll8   r0
        shll2   r0
        shll    r0
        mov.l   r0, @(8,r1)             ! D0C: sectors x 2048
        mov     #2, r0
        mov.l   r0, @(12,r1)            ! D0AD: source fixed, destination + 4
        mov     #7, r0
        mov.l   r0, @(20,r1)            ! D0MD: started by the start bit
        mov.w   L_c0101, r0
        mov.l   r0, @(16,r1)            ! D0EN: enable and start
        mov.l   L_dsta, r2
2:      mov.l   @r2, r0
        tst     #0x10, r0               ! D0MV: level 0 moving
        bf      2b
        bsr     cd_end_transfer
        nop
        ! Boot: mark it and jump.
        mov.l   L_boot, r0
        mov.l   r0, @(0x30,r8)
        mov.l   L_stack2, r15
        jmp     @r10
        nop
        .align  2
L_answer3:  .long   0x26000280
L_port16b:  .long   0x25898000
L_port32b:  .long   0x25818000
L_hirq3:    .long   0x25890008
L_scu0:     .long   0x25FE0000
L_ipbin2:   .long   0x260020F0
L_dsta:     .long   0x25FE007C
L_boot:     .long   0x424F4F54
L_stack2:   .long   0x06002000
L_c7000:    .word   0x7000
L_c00FF:    .word   0x00FF
L_c7200:    .word   0x7200
L_c7300:    .word   0x7300
L_c7400:    .word   0x7400
L_notefls:  .word   0xFDFF
L_efls:     .word   0x0200
L_c2047:    .word   2047
L_c6300b:   .word   0x6300
L_c0101:    .word   0x0101
        .align  2
