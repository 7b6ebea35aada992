! A VDP1 scene, loaded into work RAM high at 0x06004000 by the test: it copies a command
! list into VDP1 VRAM, starts the drawing through PTMR and polls EDSR until the end bit
! comes, counting the polls. Results in work RAM high (cache-through mirror):
!   0x06000F00 'DONE' once the end was seen, 0x06000F04 the number of EDSR polls.
! The list: system clip 319 x 223, a red polygon, a green polyline, a blue line.

        .section .text
        .global _start
_start:
        mov.l   L_list, r1
        mov.l   L_vram, r2
        mov.l   L_words, r3
1:      mov.w   @r1+, r0
        mov.w   r0, @r2
        add     #2, r2
        dt      r3
        bf      1b
        mov.l   L_regs, r4
        mov     #0, r0
        mov.w   r0, @(0,r4)             ! TVMR: 16-bit buffers
        mov.w   r0, @(2,r4)             ! FBCR: automatic change
        mov     #1, r0
        mov.w   r0, @(4,r4)             ! PTMR: draw now
        mov     #0, r5
2:      mov.w   @(0x10,r4), r0          ! EDSR
        add     #1, r5
        tst     #2, r0
        bt      2b
        mov.l   L_res, r6
        mov.l   r5, @(4,r6)
        mov.l   L_done, r0
        mov.l   r0, @r6
3:      bra     3b
        nop

        .align 2
L_list: .long   list
L_vram: .long   0x25C00000
L_words:.long   (list_end - list) / 2
L_regs: .long   0x25D00000
L_res:  .long   0x26000F00
L_done: .long   0x444F4E45

        .align 2
list:
        ! system clip: C = (319, 223)
        .word   0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223, 0, 0, 0, 0
        ! polygon, red
        .word   0x0004, 0, 0x0000, 0x801F, 0, 0, 10, 10, 100, 10, 100, 60, 10, 60, 0, 0
        ! polyline, green
        .word   0x0005, 0, 0x0000, 0x83E0, 0, 0, 120, 10, 200, 20, 190, 80, 110, 70, 0, 0
        ! line, blue
        .word   0x0006, 0, 0x0000, 0xFC00, 0, 0, 0, 100, 319, 120, 0, 0, 0, 0, 0, 0
        ! end
        .word   0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
list_end:
