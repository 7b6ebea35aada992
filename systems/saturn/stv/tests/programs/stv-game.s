! The synthetic ST-V game: the stand-in BIOS copies it from the cartridge's 16-bit ROM
! at offset 0 to 0x06004000. It reports at 0x06000800 (R):
!   R+0x00 'DONE' once the one-shot checks ran
!   R+0x04 OREG9 of INTBACK with status (the SMPC's area code), byte
!   R+0x08 the 16-bit cartridge reads of `cart_table`, in order (NCART words)
!   R+0x30 port 3 read back from its latch (0x5A), then from its switches (0xFF)
!   R+0x32 a 16-bit read at 0x00400000 (register 0x00 high, 0x01 low)
!   R+0x34 a 32-bit read at 0x02400000
!   R+0x38 a byte read at 0x02200001, then at 0x02400000 after a write there
!   R+0x3C the slave's count (it runs once the checks are done)
!   R+0x40 the EEPROM words read through the SMPC's port lines, in order (see below)
!   then, again and again: R+0x20 a count; R+0x24 registers 0x01 0x03 0x05 0x07 0x09
!   0x0B 0x0D 0x11 0x00 0x0F 0x13 0x81 (bytes)
! EEPROM sequence: READ 0, READ 1, EWEN, WRITE 5 = 1234, READ 5 on into 6, ERASE 6,
! READ 6, WRAL A55A, READ 63, READ 0, ERAL, READ 9, WRITE 9 = BEEF, EWDS,
! WRITE 7 = 7777, READ 7, READ 9 (12 words at R+0x40).

        .section .text
        .global _start
_start:
        .ascii  "VSTV"
        .long   _start
        .long   end - _start
        .long   main
        .rept   4
        .long   0
        .endr

        .equ    NCART, 10

! Sends the low r5 bits of r4, first the highest, with chip select held.
.macro SEND value, count
        mov.l   1f, r4
        bsr     ee_send
        mov     #\count, r5
        bra     2f
        nop
        .align  2
1:      .long   \value
2:
.endm

! A command of 9 bits then 16 bits read into the next result word.
.macro READ address
        SEND    (0x180 | \address), 9
        bsr     ee_read16
        nop
        mov.w   r0, @r9
        add     #2, r9
        bsr     ee_off
        nop
.endm

.macro CMD value, count
        SEND    \value, \count
        bsr     ee_off
        nop
.endm

        .align  2
main:
        mov.l   L_stack, r15
        mov.l   L_results, r8
        ! The SMPC's area code: INTBACK with status.
        mov.l   L_smpc, r1
        mov     #1, r0
        mov.b   r0, @(1,r1)             ! IREG0: status
        mov     #0, r0
        mov.b   r0, @(3,r1)             ! IREG1: no pads
        mov     #-16, r0
        mov.b   r0, @(5,r1)             ! IREG2 0xF0
        mov     #0x10, r4
        bsr     smpc_cmd
        nop
        mov.l   L_smpc, r1
        mov     #0x33, r0
        mov.b   @(r0,r1), r2            ! OREG9
        mov     r2, r0
        mov.b   r0, @(4,r8)

        ! Cartridge reads.
        mov.l   L_carttab, r10
        mov     #NCART, r11
        mov     r8, r9
        add     #8, r9
1:      mov.l   @r10+, r1
        mov.w   @r1, r2
        mov.w   r2, @r9
        dt      r11
        bf/s    1b
        add     #2, r9
        mov     r8, r12
        add     #0x30, r12              ! r12 = R+0x30
        mov.l   L_c2400000, r1
        mov.l   @r1, r2
        mov.l   r2, @(4,r12)            ! R+0x34
        mov.l   L_c2200001, r1
        mov.b   @r1, r0
        mov.b   r0, @(8,r12)            ! R+0x38
        mov.l   L_c2400000, r1
        mov     #0, r0
        mov.w   r0, @r1                 ! the cartridge is ROM
        mov.b   r0, @r1
        mov.b   @r1, r0
        mov.b   r0, @(9,r12)            ! R+0x39

        ! Port 3 from its latch, then from its switches.
        mov.l   L_io, r1
        mov     #0x5A, r0
        mov.b   r0, @(7,r1)
        mov     #0x77, r2
        mov     #0x11, r0
        mov.b   r2, @(r0,r1)            ! direction: port 3 reads its latch
        mov.b   @(7,r1), r0
        mov.b   r0, @(0,r12)            ! R+0x30
        mov     #0x7F, r2
        mov     #0x11, r0
        mov.b   r2, @(r0,r1)
        mov.b   @(7,r1), r0
        mov.b   r0, @(1,r12)            ! R+0x31
        mov.w   @r1, r0
        mov.w   r0, @(2,r12)            ! R+0x32

        ! The EEPROM through port 1 (chip select bit 2, clock bit 3, data in bit 4) and
        ! port 2's bit 0 (data out).
        mov.l   L_smpc, r1
        mov     #0x1C, r2
        mov     #0x79, r0
        mov.b   r2, @(r0,r1)            ! DDR1: the three lines are outputs
        mov     r8, r9
        add     #0x40, r9
        mov.l   L_pdr1, r6
        mov.l   L_pdr2, r7
        bsr     ee_off
        nop
        READ    0
        READ    1
        CMD     0x130, 9
        CMD     0x1451234, 25
        SEND    0x185, 9
        bsr     ee_read16
        nop
        mov.w   r0, @r9
        add     #2, r9
        bsr     ee_read16
        nop
        mov.w   r0, @r9
        add     #2, r9
        bsr     ee_off
        nop
        CMD     0x1C6, 9
        READ    6
        CMD     0x110A55A, 25
        READ    63
        READ    0
        CMD     0x120, 9
        READ    9
        CMD     0x149BEEF, 25
        CMD     0x100, 9
        CMD     0x1477777, 25
        READ    7
        READ    9

        mov.l   L_done, r0
        mov.l   r0, @r8

        ! The slave on, counting (the mailbox the stand-in BIOS reads at 0x06000900).
        mov.l   L_slavebox, r1
        mov.l   L_slavemain, r0
        mov.l   r0, @r1
        mov     #2, r4
        bsr     smpc_cmd
        nop

        ! The registers, again and again.
        mov.l   L_io, r1
        mov     r8, r2
        add     #0x24, r2
forever:
        mov     r2, r4
        mov     #0x01, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x03, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x05, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x07, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x09, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x0B, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x0D, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x11, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x00, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x0F, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov     #0x13, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov.w   L_r81, r0
        mov.b   @(r0,r1), r3
        mov.b   r3, @r4
        add     #1, r4
        mov.l   @(0x20,r8), r0
        add     #1, r0
        ! some arithmetic between the reads, as a game's main loop would do
        mov     #100, r3
2:      dt      r3
        bf      2b
        bra     forever
        mov.l   r0, @(0x20,r8)
L_r81:  .word   0x81
        .align  2

slave_main:
        mov.l   L_sstack, r15
        mov.l   L_results, r8
1:      mov.l   @(0x3C,r8), r0
        add     #1, r0
        mov     #100, r3
2:      dt      r3
        bf      2b
        bra     1b
        mov.l   r0, @(0x3C,r8)

! r4 bits (low r5 of them, highest first), r6 port 1.
ee_send:
        mov     #32, r0
        sub     r5, r0
        tst     r0, r0
        bt      2f
1:      shll    r4
        dt      r0
        bf      1b
2:      shll    r4
        mov     #4, r1
        bf      3f
        mov     #20, r1
3:      mov.b   r1, @r6                 ! clock low
        add     #8, r1
        mov.b   r1, @r6                 ! clock high: the bit is taken
        dt      r5
        bf      2b
        rts
        nop

! 16 bits shifted out into r0, highest first.
ee_read16:
        mov     #16, r5
        mov     #0, r3
1:      mov     #4, r1
        mov.b   r1, @r6
        mov     #12, r1
        mov.b   r1, @r6
        mov.b   @r7, r2
        shll    r3
        mov     #1, r1
        and     r1, r2
        or      r2, r3
        dt      r5
        bf      1b
        extu.w  r3, r0
        rts
        nop

ee_off:
        mov     #0, r1
        rts
        mov.b   r1, @r6

        .include "smpc-cmd.inc"

        .align  2
L_stack:    .long   0x06002000
L_results:  .long   0x26000800
L_smpc:     .long   0x20100000
L_sf:       .long   0x20100063
L_comreg:   .long   0x2010001F
L_pdr1:     .long   0x20100075
L_pdr2:     .long   0x20100077
L_io:       .long   0x20400000
L_carttab:  .long   cart_table
L_c2400000: .long   0x22400000
L_c2200001: .long   0x22200001
L_done:     .ascii  "DONE"
L_slavebox: .long   0x26000900
L_slavemain: .long  slave_main
L_sstack:   .long   0x06001000
cart_table:
        .long   0x22000000, 0x22200000, 0x22200002, 0x223FFFFE, 0x22400000
        .long   0x22400800, 0x22400FFE, 0x22401000, 0x24FFFFFE, 0x221FFFFE
        .align  2
end:
