! Vantile's stand-in ST-V BIOS: masks the SCU's interrupts, checks the cartridge's
! header and copies its program into work RAM, then jumps to it.
! Cartridge header (bus order, offset 0 of the cartridge area):
!   0x00 "VSTV"   0x04 load address   0x08 byte count   0x0C entry
! Without the mark it writes 'NOHD' at 0x06000800 and stops. The slave, once the game
! turns it on, jumps to the address the game left at 0x06000900.

        .include "bios-vectors.inc"

        .align  2
entry:
        mov.l   L_slavebox, r1
        mov.l   @r1, r0
        tst     r0, r0
        bf      slave
        mov.l   L_stack, r15
        mov     #0, r0
        ldc     r0, vbr
        mov.l   L_scu, r1
        mov.l   L_ims, r0
        mov.l   r0, @r1                 ! IMS: all masked
        mov     #0, r0
        mov.l   r0, @(4,r1)             ! IST
        mov.l   L_cart, r1
        mov.l   @r1, r0
        mov.l   L_mark, r2
        cmp/eq  r0, r2
        bf      nohead
        mov.l   @(4,r1), r3             ! load address
        mov.l   @(8,r1), r4             ! byte count
        mov.l   @(12,r1), r5            ! entry
        add     #3, r4
        shlr2   r4
1:      mov.l   @r1+, r0
        mov.l   r0, @r3
        dt      r4
        bf/s    1b
        add     #4, r3
        jmp     @r5
        nop
nohead:
        mov.l   L_result, r1
        mov.l   L_nohd, r0
        mov.l   r0, @r1
halt:
        bra     halt
        nop
slave:
        jmp     @r0
        nop

        .align  2
L_stack:    .long   0x06002000
L_slavebox: .long   0x26000900
L_scu:      .long   0x25FE00A0
L_ims:      .long   0x0000BFFF
L_cart:     .long   0x22000000
L_mark:     .ascii  "VSTV"
L_result:   .long   0x26000800
L_nohd:     .ascii  "NOHD"
