! Vantile's Saturn show, loaded by the BIOS at 0x06004000 from its own test disc. Every
! frame: NBG0 scrolls fast in front (a row of rings), NBG1-NBG3 scroll behind it at
! their own speeds (clouds, hills, stars) over a per-line back screen, RBG0 turns a
! checked floor below the horizon (one coefficient per line, the lines above it
! transparent), and the VDP1 draws a full command list that the program moves: 32
! sprites on Lissajous paths, 8 scaled sprites pulsing, 6 turning textured quads (one of
! them half-transparent), a Gouraud-shaded panel, a frame of polylines and the player's
! sprite, moved by pad 1's direction buttons. The sound CPU's tone program plays and the
! program changes its pitch every 16 frames (an eight-note tune).
! State in work RAM high (cache-through mirror):
!   0x06000F00 'SHOW' once everything is set up, 0x06000F04 frames shown,
!   0x06000F08 the player's x, 0x06000F0C its y, 0x06000F10 the last pad word,
!   0x06000F14 VBlank-in interrupts.
! Assembled with STV defined, it is the ST-V show: a cartridge header in front for the
! stand-in ST-V BIOS (which copies it to 0x06004000), and player 1's directions read from
! the I/O board's port 1 switches in place of the pad (0x06000F10 then holds that byte);
! it also turns the slave on to wait in a loop, as the Saturn's BIOS leaves it.

        .equ    RES, 0x26000F00
        .equ    VDP1VRAM, 0x25C00000
        .equ    VDP1REGS, 0x25D00000
        .equ    VDP2VRAM, 0x25E00000
        .equ    VDP2CRAM, 0x25F00000
        .equ    VDP2REGS, 0x25F80000
        .equ    PARAMS, 0x25E7E000      ! rotation parameter set A
        .equ    PLAYER, 49              ! the player's command
        .equ    SPRITES, 3              ! the first of the 32 sprites
        .equ    SCALED, 35
        .equ    QUADS, 43

        .section .text
        .global _start
.ifdef STV
header: .ascii  "VSTV"                  ! mark, load address, byte count, entry
        .long   header, show_end - header, _start, 0
.endif
_start:
        mov.l   L_vectors, r0
        ldc     r0, vbr
        mov.l   L_res, r14
        mov.w   L_c168, r0
        mov.l   r0, @(8,r14)            ! the player starts in the middle
        mov     #100, r0
        mov.l   r0, @(12,r14)
        ! The sound CPU's program into sound RAM, then SNDON.
        mov.l   L_sndram, r2
        mov.l   L_tone, r1
        mov.l   L_tonewords, r3
1:      mov.w   @r1+, r0
        mov.w   r0, @r2
        dt      r3
        bf/s    1b
        add     #2, r2
        bsr     smpc_cmd
        mov     #6, r4
.ifdef STV
        ! The slave on and waiting on a mailbox in work RAM, as the Saturn's BIOS leaves
        ! it (the stand-in ST-V BIOS sends it to the address at 0x06000900).
        mov.l   L_slavebox, r1
        mov.l   L_slavewait, r0
        mov.l   r0, @r1
        bsr     smpc_cmd
        mov     #2, r4
.endif
        ! VDP2 memories: characters, colours, the per-line back screen, coefficients,
        ! the rotation parameters.
        mov.l   L_chars, r1
        mov.l   L_vdp2vram, r2
        bsr     copywords
        mov     #(chars_end - chars) / 2, r3
        mov.l   L_skyline, r1
        mov.l   L_backat, r2
        mov.w   L_c224, r3
        bsr     copywords
        nop
        mov.l   L_coefficients, r1
        mov.l   L_coefat, r2
        mov.w   L_c224, r3
        bsr     copywords
        nop
        mov.l   L_params, r1
        mov.l   L_paramsat, r2
        bsr     copywords
        mov     #(params_end - params) / 2, r3
        ! Colour RAM: (index, colour) pairs.
        mov.l   L_colours, r1
        mov.l   L_cram, r2
2:      mov.w   @r1+, r0
        cmp/pz  r0
        bf      3f
        shll    r0
        mov.w   @r1+, r3
        bra     2b
        mov.w   r3, @(r0,r2)
3:      bsr     makemaps
        nop
        bsr     maketextures
        nop
        ! The VDP1's command list.
        mov.l   L_list, r1
        mov.l   L_vdp1vram, r2
        mov.w   L_listwords, r3
        bsr     copywords
        nop
        mov.l   L_gouraud, r1
        mov.l   L_gouraudat, r2
        bsr     copywords
        mov     #4, r3
        ! VDP1 registers: 16-bit buffers changed every frame, the list drawn at each
        ! change, erased to transparent over 352 x 224.
        mov.l   L_vdp1regs, r1
        mov     #0, r0
        mov.w   r0, @(0,r1)             ! TVMR
        mov.w   r0, @(2,r1)             ! FBCR
        mov.w   r0, @(6,r1)             ! EWDR
        mov.w   r0, @(8,r1)             ! EWLR
        mov.w   L_ewrr, r0
        mov.w   r0, @(10,r1)            ! EWRR
        mov     #2, r0
        mov.w   r0, @(4,r1)             ! PTMR: draw at every frame change
        ! VDP2 registers: (offset, value) pairs, TVMD last.
        mov.l   L_regtable, r1
        mov.l   L_vdp2regs, r2
4:      mov.w   @r1+, r0
        cmp/pz  r0
        bf      5f
        mov.w   @r1+, r3
        bra     4b
        mov.w   r3, @(r0,r2)
5:      ! The SCU: VBlank-in only; interrupts on.
        mov.l   L_scu, r1
        mov.l   L_ims, r0
        mov.l   r0, @r1
        mov     #0, r0
        ldc     r0, sr
        mov.l   L_show, r0
        mov.l   r0, @r14
        mov.l   @(0x14,r14), r13
main:   mov.l   @(0x14,r14), r0
        cmp/eq  r0, r13
        bt      main
        mov     r0, r13
        mov.l   @(4,r14), r0
        add     #1, r0
        mov.l   r0, @(4,r14)
        bsr     movevdp2
        nop
        bsr     movesprites
        nop
        bsr     readpad
        nop
        bsr     tune
        nop
        bra     main
        nop

        .align  2
L_vectors:      .long   vectors
L_res:          .long   RES
L_sndram:       .long   0x25A00000
L_tone:         .long   tone
L_tonewords:    .long   (tone_end - tone) / 2
L_chars:        .long   chars
L_vdp2vram:     .long   VDP2VRAM
L_skyline:      .long   skyline
L_backat:       .long   VDP2VRAM + 0x7F000
L_coefficients: .long   coefficients
L_coefat:       .long   VDP2VRAM + 0x40000
L_params:       .long   params
L_paramsat:     .long   PARAMS
L_colours:      .long   colours
L_cram:         .long   VDP2CRAM
L_list:         .long   list
L_vdp1vram:     .long   VDP1VRAM
L_gouraud:      .long   gouraud
L_gouraudat:    .long   VDP1VRAM + 0x800
L_vdp1regs:     .long   VDP1REGS
L_regtable:     .long   regtable
L_vdp2regs:     .long   VDP2REGS
L_scu:          .long   0x25FE00A0
L_ims:          .long   0x0000BFFE
L_show:         .long   0x53484F57
.ifdef STV
L_slavebox:     .long   0x26000900
L_slavewait:    .long   slavewait
.endif
L_c168:         .word   168
L_c224:         .word   224
L_listwords:    .word   (list_end - list) / 2
L_ewrr:         .word   (352 / 8) << 9 | 223
        .align  2

.ifdef STV
! The slave's wait: polls the mailbox word at 0x06000250 for an address to jump to.
slavewait:
        mov.l   L_slavemail, r8
1:      mov.l   @(0x10,r8), r0
        tst     r0, r0
        bt      1b
        jmp     @r0
        nop
        .align  2
L_slavemail:    .long   0x26000240
.endif

! Copies r3 words from r1 to r2 (r0 used).
copywords:
        mov.w   @r1+, r0
        mov.w   r0, @r2
        dt      r3
        bf/s    copywords
        add     #2, r2
        rts
        nop

        .include "smpc-cmd.inc"
        .align  2
L_sf:           .long   0x20100063
L_comreg:       .long   0x2010001F

! r0 = sin(r4) x amplitude, r5 holding the amplitude << 22 (r1 used).
sinamp:
        mov.l   L_sine, r1
        extu.b  r4, r0
        shll    r0
        mov.w   @(r0,r1), r0
        dmuls.l r0, r5
        rts
        sts     mach, r0
        .align  2
L_sine:         .long   sine

! The maps: RBG0's checked floor at 0x20000 (64 x 64 names, 4 x 4 blocks of characters
! 1 and 2), NBG0's rings (rows 3 and 24, every 4th column), NBG1's clouds, NBG2's hills
! and NBG3's stars, one 64 x 64 page each from 0x60000.
makemaps:
        mov.l   L_floor, r1
        mov     #0, r5
        mov.w   L_c4096, r6
1:      mov     r5, r0
        shlr2   r0
        mov     r5, r2
        shlr8   r2
        xor     r2, r0
        tst     #1, r0
        mov.w   L_name1, r3
        bt      2f
        mov.w   L_name2, r3
2:      mov.w   r3, @r1
        add     #1, r5
        cmp/eq  r6, r5
        bf/s    1b
        add     #2, r1
        ! NBG0 .. NBG3: r5 the cell, r2 its row, r0 its column.
        mov.l   L_pages, r1
        mov     #0, r5
3:      mov     r5, r2
        shlr2   r2
        shlr2   r2
        shlr2   r2                      ! row
        mov     #0, r3
        mov     r5, r0
        tst     #3, r0
        bf      4f
        mov     r2, r0
        cmp/eq  #3, r0
        bt      5f
        cmp/eq  #24, r0
        bf      4f
5:      mov.w   L_name3, r3
4:      mov.w   r3, @r1                 ! NBG0
        ! NBG1: rows 0-9, where (column / 2 + row x 3) mod 8 is 0 or 1.
        mov     #0, r3
        mov     #10, r0
        cmp/hs  r0, r2
        bt      6f
        mov     r5, r0
        and     #63, r0
        shlr    r0
        add     r2, r0
        add     r2, r0
        add     r2, r0
        tst     #6, r0
        bf      6f
        mov.w   L_name4, r3
6:      mov.w   L_page, r0
        add     r0, r1
        mov.w   r3, @r1                 ! NBG1
        ! NBG2: hills, rows from 13 - (column / 4) mod 4 down to 13.
        mov     #0, r3
        mov     #14, r0
        cmp/hs  r0, r2
        bt      7f
        mov     r5, r0
        shlr2   r0
        and     #3, r0
        neg     r0, r0
        add     #13, r0
        cmp/hs  r0, r2
        bf      7f
        mov.w   L_name5, r3
7:      mov.w   L_page, r0
        add     r0, r1
        mov.w   r3, @r1                 ! NBG2
        ! NBG3: stars over rows 0-13.
        mov     #0, r3
        mov     #14, r0
        cmp/hs  r0, r2
        bt      8f
        mov.w   L_name6, r3
8:      mov.w   L_page, r0
        add     r0, r1
        mov.w   r3, @r1                 ! NBG3
        mov.w   L_back3, r0
        add     r0, r1
        add     #2, r1
        add     #1, r5
        cmp/eq  r6, r5
        bf      3b
        rts
        nop
        .align  2
L_floor:        .long   VDP2VRAM + 0x20000
L_pages:        .long   VDP2VRAM + 0x60000
L_c4096:        .word   4096
L_page:         .word   0x2000
L_back3:        .word   -0x6000
L_name1:        .word   0x1001
L_name2:        .word   0x2002
L_name3:        .word   0x3003
L_name4:        .word   0x4004
L_name5:        .word   0x5005
L_name6:        .word   0x6006
        .align  2

! The VDP1's textures, RGB dots: a round ball at 0x1000 (16 x 16, transparent outside),
! a red and yellow check at 0x1200 (16 x 16), the player at 0x1400 (16 x 16, white rim
! round cyan) and a shaded check at 0x1800 (32 x 32).
maketextures:
        mov.l   L_ball, r1
        mov     #0, r6                  ! y
1:      mov     #0, r5                  ! x
2:      mov     r5, r2
        shll    r2
        add     #-15, r2
        mov     r6, r3
        shll    r3
        add     #-15, r3
        mul.l   r2, r2
        sts     macl, r2
        mul.l   r3, r3
        sts     macl, r3
        add     r3, r2
        mov.w   L_c225, r3
        mov     #0, r0
        cmp/gt  r3, r2
        bt      3f
        ! inside: red rising with x, green with y, blue fixed
        mov     r5, r0
        add     r0, r0
        mov     r6, r3
        shll2   r3
        shll2   r3
        shll2   r3                      ! y x 2 << 5
        add     r3, r0
        mov.w   L_ballblue, r3
        or      r3, r0
3:      mov.w   r0, @r1
        add     #2, r1
        add     #1, r5
        mov     #16, r0
        cmp/eq  r0, r5
        bf      2b
        add     #1, r6
        cmp/eq  r0, r6
        bf      1b
        ! the check, straight after the ball
        mov     #0, r6
4:      mov     #0, r5
5:      mov     r5, r0
        xor     r6, r0
        tst     #4, r0
        mov.w   L_red, r0
        bt      6f
        mov.w   L_yellow, r0
6:      mov.w   r0, @r1
        add     #2, r1
        add     #1, r5
        mov     #16, r0
        cmp/eq  r0, r5
        bf      5b
        add     #1, r6
        cmp/eq  r0, r6
        bf      4b
        ! the player
        mov     #0, r6
7:      mov     #0, r5
8:      mov.w   L_cyan, r3
        mov     r5, r0
        cmp/eq  #0, r0
        bt      9f
        cmp/eq  #15, r0
        bt      9f
        mov     r6, r0
        cmp/eq  #0, r0
        bt      9f
        cmp/eq  #15, r0
        bf      10f
9:      mov.w   L_white, r3
10:     mov.w   r3, @r1
        add     #2, r1
        add     #1, r5
        mov     #16, r0
        cmp/eq  r0, r5
        bf      8b
        add     #1, r6
        cmp/eq  r0, r6
        bf      7b
        ! the 32 x 32 check at 0x1800
        mov.l   L_quadtex, r1
        mov     #0, r6
11:     mov     #0, r5
12:     mov     r5, r0
        xor     r6, r0
        tst     #8, r0
        mov     r5, r3
        bt      13f
        mov.w   L_blue, r0
        or      r0, r3
        bra     14f
        nop
13:     mov     r6, r0
        shll2   r0
        shll2   r0
        shll    r0                      ! y << 5: green rising
        or      r0, r3
        mov.w   L_msb, r0
        or      r0, r3
14:     mov.w   r3, @r1
        add     #2, r1
        add     #1, r5
        mov     #32, r0
        cmp/eq  r0, r5
        bf      12b
        add     #1, r6
        cmp/eq  r0, r6
        bf      11b
        rts
        nop
        .align  2
L_ball:         .long   VDP1VRAM + 0x1000
L_quadtex:      .long   VDP1VRAM + 0x1800
L_c225:         .word   225
L_ballblue:     .word   0x8000 | 20 << 10
L_red:          .word   0x8000 | 31
L_yellow:       .word   0x8000 | 31 << 5 | 31
L_cyan:         .word   0x8000 | 31 << 10 | 28 << 5 | 4
L_white:        .word   0xFFFF
L_blue:         .word   0x8000 | 28 << 10 | 4 << 5
L_msb:          .word   0x8000 | 10
        .align  2

! Per frame: the scroll of NBG0-NBG3, the floor's turn and its forward drift.
movevdp2:
        mov.l   @(4,r14), r8
        mov.l   L_scroll, r1            ! 0x070
        mov     r8, r0
        add     r8, r0
        add     r8, r0
        mov.w   r0, @(0,r1)             ! NBG0 x: 3 a frame
        mov     r8, r0
        mov.w   r0, @(0x10,r1)          ! NBG1 x: 1 a frame
        add     #0x20, r1
        shlr    r0
        mov.w   r0, @(0,r1)             ! NBG2 x: 1/2
        shlr    r0
        mov.w   r0, @(4,r1)             ! NBG3 x: 1/4
        ! The floor turns a full circle in 256 frames.
        sts.l   pr, @-r15
        mov.l   L_params2, r9
        mov.l   L_one, r5               ! amplitude 256
        mov.l   L_matmask, r10
        mov     r8, r4
        bsr     sinamp
        add     #64, r4                 ! cos
        shll8   r0                      ! (sin / 4) << 8: the field's 10 fraction bits << 6
        and     r10, r0
        mov.l   r0, @(0x1C,r9)          ! A
        mov.l   r0, @(0x2C,r9)          ! E
        bsr     sinamp
        mov     r8, r4                  ! sin
        shll8   r0
        mov     r0, r2
        and     r10, r0
        mov.l   r0, @(0x28,r9)          ! D
        neg     r2, r0
        and     r10, r0
        mov.l   r0, @(0x20,r9)          ! B = -sin
        mov.w   L_c700, r0
        add     r8, r0
        add     r8, r0
        shll16  r0
        mov.l   L_shiftmask, r1
        and     r1, r0
        add     #0x40, r9
        mov.l   r0, @(8,r9)             ! My drifts 2 dots a frame
        lds.l   @r15+, pr
        rts
        nop
        .align  2
L_scroll:       .long   VDP2REGS + 0x070
L_params2:      .long   PARAMS
L_one:          .long   256 << 22     ! sin / 4
L_matmask:      .long   0x000FFFC0
L_shiftmask:    .long   0x3FFFFFC0
L_c700:         .word   700
        .align  2

! Per frame: the VDP1 list's places.
movesprites:
        sts.l   pr, @-r15
        mov.l   @(4,r14), r8
        ! 32 sprites: x = 168 + 150 sin(2f + 8i), y = 104 + 90 sin(3f + 16i + 64).
        mov.l   L_cmd_sprites, r9
        mov     #0, r10
1:      mov     r8, r4
        add     r8, r4
        mov     r10, r0
        shll2   r0
        shll    r0
        add     r0, r4
        mov.l   L_amp150, r5
        bsr     sinamp
        nop
        mov.w   L_c168b, r1
        add     r1, r0
        mov.w   r0, @(12,r9)
        mov     r8, r4
        add     r8, r4
        add     r8, r4
        mov     r10, r0
        shll2   r0
        shll2   r0
        add     r0, r4
        add     #64, r4
        mov.l   L_amp90, r5
        bsr     sinamp
        nop
        add     #104, r0
        mov.w   r0, @(14,r9)
        add     #32, r9
        add     #1, r10
        mov     #32, r0
        cmp/eq  r0, r10
        bf      1b
        ! 8 scaled sprites at (24 + 44j, 196), half size 12 + 8 sin(4f + 32j).
        mov     #24, r11
        mov     #0, r10
2:      mov     r8, r4
        shll2   r4
        mov     r10, r0
        shll2   r0
        shll2   r0
        shll    r0
        add     r0, r4
        mov.l   L_amp8, r5
        bsr     sinamp
        nop
        add     #12, r0
        mov     r0, r2                  ! half size
        mov     r11, r0
        sub     r2, r0
        mov.w   r0, @(12,r9)            ! XA
        mov     r11, r0
        add     r2, r0
        mov.w   r0, @(20,r9)            ! XC
        mov.w   L_c196, r0
        sub     r2, r0
        mov.w   r0, @(14,r9)            ! YA
        mov.w   L_c196, r0
        add     r2, r0
        mov.w   r0, @(22,r9)            ! YC
        add     #44, r11
        add     #32, r9
        add     #1, r10
        mov     #8, r0
        cmp/eq  r0, r10
        bf      2b
        ! 6 quads at (40 + 54k, 150), corners 22 dots out, turning 2 steps a frame.
        mov     #40, r11
        mov     #0, r10
3:      mov     r10, r12                ! angle 2f + 24k
        shll2   r12
        shll    r12
        mov     r12, r0
        add     r12, r12
        add     r0, r12
        add     r8, r12
        add     r8, r12
        mov     r9, r7
        add     #12, r7
        mov     #4, r6
4:      mov.l   L_amp22, r5
        mov     r12, r4
        bsr     sinamp
        add     #64, r4
        add     r11, r0
        mov.w   r0, @r7                 ! x
        mov.l   L_amp22, r5
        bsr     sinamp
        mov     r12, r4
        mov.w   L_c150, r1
        add     r1, r0
        mov.w   r0, @(2,r7)             ! y
        add     #4, r7
        add     #64, r12
        dt      r6
        bf      4b
        add     #54, r11
        add     #32, r9
        add     #1, r10
        mov     #6, r0
        cmp/eq  r0, r10
        bf      3b
        ! The player.
        mov.l   L_cmd_player, r9
        mov.l   @(8,r14), r0
        mov.w   r0, @(12,r9)
        mov.l   @(12,r14), r0
        mov.w   r0, @(14,r9)
        lds.l   @r15+, pr
        rts
        nop
        .align  2
L_cmd_sprites:  .long   VDP1VRAM + 32 * SPRITES
L_cmd_player:   .long   VDP1VRAM + 32 * PLAYER
L_amp150:       .long   150 << 22
L_amp90:        .long   90 << 22
L_amp8:         .long   8 << 22
L_amp22:        .long   22 << 22
L_c168b:        .word   168
L_c196:         .word   196
L_c150:         .word   150
        .align  2

! Pad 1 through INTBACK; the direction buttons (0 when held: right bit 15, left 14,
! down 13, up 12) move the player 2 dots a frame, kept on the screen.
readpad:
        sts.l   pr, @-r15
.ifdef STV
        mov.l   L_ioport1, r1           ! Left 0x80, Right 0x40, Up 0x20, Down 0x10
        mov.b   @r1, r2
        extu.b  r2, r2
        mov.l   r2, @(0x10,r14)
        ! as the pad's high byte: right 0x80, left 0x40, down 0x20, up 0x10
        mov     r2, r0
        and     #0x80, r0
        shlr    r0
        mov     r0, r3
        mov     r2, r0
        and     #0x40, r0
        shll    r0
        or      r0, r3
        mov     r2, r0
        and     #0x20, r0
        shlr    r0
        or      r0, r3
        mov     r2, r0
        and     #0x10, r0
        shll    r0
        or      r3, r0
        bra     9f
        nop
        .align  2
L_ioport1:      .long   0x20400001
9:
.else
        mov.l   L_smpc, r1
        mov     #0, r0
        mov.b   r0, @(1,r1)             ! IREG0: no status
        mov     #8, r0
        mov.b   r0, @(3,r1)             ! IREG1: the pads
        mov     #-16, r0
        mov.b   r0, @(5,r1)             ! IREG2
        bsr     smpc_cmd
        mov     #0x10, r4
        mov.l   L_smpc, r1
        mov     #0x25, r0
        mov.b   @(r0,r1), r2
        extu.b  r2, r2
        shll8   r2
        mov     #0x27, r0
        mov.b   @(r0,r1), r3
        extu.b  r3, r3
        or      r3, r2
        mov.l   r2, @(0x10,r14)
        mov     r2, r0
        shlr8   r0
.endif
        mov.l   @(8,r14), r3
        tst     #0x80, r0
        bf      1f
        add     #2, r3
1:      tst     #0x40, r0
        bf      2f
        add     #-2, r3
2:      mov.l   @(12,r14), r4
        tst     #0x20, r0
        bf      3f
        add     #2, r4
3:      tst     #0x10, r0
        bf      4f
        add     #-2, r4
4:      cmp/pz  r3
        bt      5f
        mov     #0, r3
5:      mov.w   L_c336, r1
        cmp/gt  r1, r3
        bf      6f
        mov     r1, r3
6:      cmp/pz  r4
        bt      7f
        mov     #0, r4
7:      mov.w   L_c208, r1
        cmp/gt  r1, r4
        bf      8f
        mov     r1, r4
8:      mov.l   r3, @(8,r14)
        mov.l   r4, @(12,r14)
        lds.l   @r15+, pr
        rts
        nop
        .align  2
L_smpc:         .long   0x20100000
L_c336:         .word   336
L_c208:         .word   208
        .align  2

! The tune: slot 0's pitch from an eight-note table, a note every 16 frames.
tune:
        mov.l   @(4,r14), r0
        shlr2   r0
        shlr2   r0
        and     #7, r0
        shll    r0
        mov.l   L_notes, r1
        mov.w   @(r0,r1), r0
        mov.l   L_slot0, r1
        rts
        mov.w   r0, @(0x10,r1)
        .align  2
L_notes:        .long   notes
L_slot0:        .long   0x25B00000
notes:  .word   0x1000, 0x1000 | 266, 0x1000 | 510, 0x1800, 0x1000 | 698, 0x1000 | 510, 0x1000 | 343, 0x1000 | 125

! The VBlank-in interrupt counts.
vblank:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L_res2, r1
        mov.l   @(0x14,r1), r0
        add     #1, r0
        mov.l   r0, @(0x14,r1)
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop
ignore:
        rte
        nop
        .align  2
L_res2:         .long   RES

        .align  2
vectors:
        .rept   64
        .long   ignore
        .endr
        .long   vblank                  ! 0x40 VBlank-in
        .rept   63
        .long   ignore
        .endr

! VDP2 registers, (offset, value), ending with -1.
regtable:
        .word   0x00E, 0x031B           ! RAMCTL: colour RAM mode 0; bank roles
        .word   0x010, 0x0123, 0x012, 0x4567  ! cycle patterns: NBG0-3 names and characters
        .word   0x014, 0xFFFF, 0x016, 0xFFFF, 0x018, 0xFFFF, 0x01A, 0xFFFF, 0x01C, 0xFFFF, 0x01E, 0xFFFF
        .word   0x020, 0x001F           ! BGON: NBG0-NBG3, RBG0
        .word   0x028, 0x0000, 0x02A, 0x0000  ! 16 colours, 8 x 8 cells
        .word   0x030, 0x8000, 0x032, 0x8000, 0x034, 0x8000, 0x036, 0x8000, 0x038, 0x8000
        .word   0x03A, 0x0000, 0x03C, 0x0000, 0x03E, 0x0000
        .word   0x040, 0x3030, 0x042, 0x3030, 0x044, 0x3131, 0x046, 0x3131
        .word   0x048, 0x3232, 0x04A, 0x3232, 0x04C, 0x3333, 0x04E, 0x3333
        .word   0x050, 0x1010, 0x052, 0x1010, 0x054, 0x1010, 0x056, 0x1010
        .word   0x058, 0x1010, 0x05A, 0x1010, 0x05C, 0x1010, 0x05E, 0x1010
        .word   0x078, 0x0001, 0x07C, 0x0001, 0x088, 0x0001, 0x08C, 0x0001  ! zoom 1
        .word   0x0AC, 0x8003, 0x0AE, 0xF800  ! back screen per line at 0x7F000
        .word   0x0B0, 0x0000, 0x0B4, 0x0003, 0x0B6, 0x0002  ! set A, a coefficient a line
        .word   0x0BC, 0x0003, 0x0BE, 0xF000  ! parameters at 0x7E000
        .word   0x0E0, 0x0020           ! sprites: RGB dots
        .word   0x0EC, 0x0002, 0x108, 0x0C00  ! NBG1 blended at ratio 12
        .word   0x0F0, 0x0606, 0x0F2, 0x0606, 0x0F4, 0x0606, 0x0F6, 0x0606
        .word   0x0F8, 0x0305, 0x0FA, 0x0102, 0x0FC, 0x0004
        .word   0x000, 0x8001           ! TVMD: on, 352 x 224
        .word   -1

! Colour RAM, (index, RGB555), ending with -1.
colours:
        .word   17, 0x0184, 31, 0x1084  ! floor, dark
        .word   34, 0x1ACA, 47, 0x1084  ! floor, light
        .word   49, 0x0114, 50, 0x031F, 51, 0x53FF  ! rings
        .word   65, 0x7FFF              ! clouds
        .word   81, 0x1150, 82, 0x08A8  ! hills
        .word   97, 0x5BFF              ! stars
        .word   -1

! Characters 0-6 (16 colours, 8 x 8): empty, the two floor tiles, a ring, a cloud, a
! brick and two stars.
        .align  2
chars:
        .long   0, 0, 0, 0, 0, 0, 0, 0
        .long   0xFFFFFFFF, 0xF1111111, 0xF1111111, 0xF1111111, 0xF1111111, 0xF1111111, 0xF1111111, 0xF1111111
        .long   0xFFFFFFFF, 0xF2222222, 0xF2222222, 0xF2222222, 0xF2222222, 0xF2222222, 0xF2222222, 0xF2222222
        .long   0x00111100, 0x01222210, 0x12233221, 0x12333321, 0x12333321, 0x12233221, 0x01222210, 0x00111100
        .long   0x00000000, 0x00111000, 0x01111110, 0x11111111, 0x11111111, 0x01111110, 0x00000000, 0x00000000
        .long   0x11111112, 0x11111112, 0x11111112, 0x22222222, 0x11211111, 0x11211111, 0x11211111, 0x22222222
        .long   0x00000000, 0x00100000, 0x00000000, 0x00000000, 0x00000100, 0x00000000, 0x00000000, 0x00000000
chars_end:

! Rotation parameter set A: the floor seen along (dot - 176, 100), scaled per line.
params:
        .long   ((-176 * 1024) << 6) & 0x1FFFFFC0, ((100 * 1024) << 6) & 0x1FFFFFC0, 0  ! Xst Yst Zst
        .long   0, 0, (0x400 << 6) & 0x7FFC0, 0  ! dXst dYst dX dY
        .long   (0x400 << 6) & 0xFFFC0, 0, 0, 0, (0x400 << 6) & 0xFFFC0, 0  ! A-F
        .long   0, 0, 0, 0              ! viewpoint and centre
        .long   ((900 * 1024) << 6) & 0x3FFFFFC0, ((700 * 1024) << 6) & 0x3FFFFFC0  ! Mx My
        .long   0x10000, 0x10000        ! kx ky
        .long   0, (0x400 << 6) & 0x3FFFFC0, 0  ! KAst dKAst dKAx
params_end:

! The Gouraud table of the panel: red, green, blue and yellow corners.
gouraud:
        .word   0x211F, 0x23E8, 0x7D08, 0x23FF

! The VDP1 list; the program moves the places every frame.
list:
        .word   0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 351, 223, 0, 0, 0, 0  ! system clip
        .word   0x000A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0  ! local coordinates
        .word   0x0004, 0, 0x0004, 0xC210, 0, 0, 8, 8, 88, 8, 88, 48, 8, 48, 0x0100, 0  ! panel
        .rept   16                      ! sprites: ball, check
        .word   0x0000, 0, 0x0828, 0, 0x1000 / 8, 0x0210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .word   0x0000, 0, 0x0828, 0, 0x1200 / 8, 0x0210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .endr
        .rept   8                       ! scaled balls
        .word   0x0001, 0, 0x0828, 0, 0x1000 / 8, 0x0210, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .endr
        .rept   5                       ! textured quads
        .word   0x0002, 0, 0x0828, 0, 0x1800 / 8, 0x0420, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .endr
        .word   0x0002, 0, 0x082B, 0, 0x1800 / 8, 0x0420, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0  ! half-transparent
        .word   0x0000, 0, 0x0828, 0, 0x1400 / 8, 0x0210, 168, 100, 0, 0, 0, 0, 0, 0, 0, 0  ! the player
        .word   0x0005, 0, 0x0000, 0xFFFF, 0, 0, 0, 0, 351, 0, 351, 223, 0, 223, 0, 0  ! frame
        .word   0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0  ! end
list_end:

        .align  2
sine:
        .word   0, 25, 50, 75, 100, 125, 150, 175, 200, 224, 249, 273, 297, 321, 345, 369
        .word   392, 415, 438, 460, 483, 505, 526, 548, 569, 590, 610, 630, 650, 669, 688, 706
        .word   724, 742, 759, 775, 792, 807, 822, 837, 851, 865, 878, 891, 903, 915, 926, 936
        .word   946, 955, 964, 972, 980, 987, 993, 999, 1004, 1009, 1013, 1016, 1019, 1021, 1023, 1024
        .word   1024, 1024, 1023, 1021, 1019, 1016, 1013, 1009, 1004, 999, 993, 987, 980, 972, 964, 955
        .word   946, 936, 926, 915, 903, 891, 878, 865, 851, 837, 822, 807, 792, 775, 759, 742
        .word   724, 706, 688, 669, 650, 630, 610, 590, 569, 548, 526, 505, 483, 460, 438, 415
        .word   392, 369, 345, 321, 297, 273, 249, 224, 200, 175, 150, 125, 100, 75, 50, 25
        .word   0, -25, -50, -75, -100, -125, -150, -175, -200, -224, -249, -273, -297, -321, -345, -369
        .word   -392, -415, -438, -460, -483, -505, -526, -548, -569, -590, -610, -630, -650, -669, -688, -706
        .word   -724, -742, -759, -775, -792, -807, -822, -837, -851, -865, -878, -891, -903, -915, -926, -936
        .word   -946, -955, -964, -972, -980, -987, -993, -999, -1004, -1009, -1013, -1016, -1019, -1021, -1023, -1024
        .word   -1024, -1024, -1023, -1021, -1019, -1016, -1013, -1009, -1004, -999, -993, -987, -980, -972, -964, -955
        .word   -946, -936, -926, -915, -903, -891, -878, -865, -851, -837, -822, -807, -792, -775, -759, -742
        .word   -724, -706, -688, -669, -650, -630, -610, -590, -569, -548, -526, -505, -483, -460, -438, -415
        .word   -392, -369, -345, -321, -297, -273, -249, -224, -200, -175, -150, -125, -100, -75, -50, -25
coefficients:
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000
        .word   0x8000, 0x1555, 0x1333, 0x1174, 0x1000, 0x0EC5, 0x0DB7, 0x0CCD, 0x0C00, 0x0B4B, 0x0AAB, 0x0A1B, 0x099A, 0x0925, 0x08BA, 0x0859
        .word   0x0800, 0x07AE, 0x0762, 0x071C, 0x06DB, 0x069F, 0x0666, 0x0632, 0x0600, 0x05D1, 0x05A6, 0x057C, 0x0555, 0x0530, 0x050D, 0x04EC
        .word   0x04CD, 0x04AF, 0x0492, 0x0477, 0x045D, 0x0444, 0x042D, 0x0416, 0x0400, 0x03EB, 0x03D7, 0x03C4, 0x03B1, 0x039F, 0x038E, 0x037E
        .word   0x036E, 0x035E, 0x034F, 0x0341, 0x0333, 0x0326, 0x0319, 0x030C, 0x0300, 0x02F4, 0x02E9, 0x02DE, 0x02D3, 0x02C8, 0x02BE, 0x02B4
        .word   0x02AB, 0x02A1, 0x0298, 0x028F, 0x0287, 0x027E, 0x0276, 0x026E, 0x0266, 0x025F, 0x0257, 0x0250, 0x0249, 0x0242, 0x023C, 0x0235
        .word   0x022F, 0x0228, 0x0222, 0x021C, 0x0216, 0x0211, 0x020B, 0x0205, 0x0200, 0x01FB, 0x01F6, 0x01F0, 0x01EC, 0x01E7, 0x01E2, 0x01DD
        .word   0x01D9, 0x01D4, 0x01D0, 0x01CB, 0x01C7, 0x01C3, 0x01BF, 0x01BB, 0x01B7, 0x01B3, 0x01AF, 0x01AB, 0x01A8, 0x01A4, 0x01A1, 0x019D
skyline:
        .word   0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x3882, 0x38A2, 0x38A2, 0x38A2, 0x38A2
        .word   0x3CA2, 0x3CA2, 0x3CA2, 0x3CA2, 0x3CA3, 0x3CA3, 0x3CA3, 0x3CA3, 0x3CC3, 0x3CC3, 0x3CC3, 0x3CC3, 0x3CC3, 0x3CC3, 0x3CC3, 0x3CC3
        .word   0x40C3, 0x40C3, 0x40C3, 0x40C3, 0x40E3, 0x40E3, 0x40E3, 0x40E3, 0x40E4, 0x40E4, 0x40E4, 0x40E4, 0x40E4, 0x40E4, 0x40E4, 0x40E4
        .word   0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4504, 0x4525, 0x4525, 0x4525, 0x4525
        .word   0x4925, 0x4925, 0x4925, 0x4925, 0x4925, 0x4925, 0x4925, 0x4925, 0x4945, 0x4945, 0x4945, 0x4945, 0x4945, 0x4945, 0x4945, 0x4945
        .word   0x4D46, 0x4D46, 0x4D46, 0x4D46, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66, 0x4D66
        .word   0x5186, 0x5186, 0x5186, 0x5186, 0x5187, 0x5187, 0x5187, 0x5187, 0x5187, 0x5187, 0x5187, 0x5187, 0x51A7, 0x51A7, 0x51A7, 0x51A7
        .word   0x55A7, 0x55A7, 0x55A7, 0x55A7, 0x55A7, 0x55A7, 0x55A7, 0x55A7, 0x55C8, 0x55C8, 0x55C8, 0x55C8, 0x55C8, 0x55C8, 0x55C8, 0x55C8
        .word   0x59C8, 0x59C8, 0x59C8, 0x59C8, 0x59E8, 0x59E8, 0x59E8, 0x59E8, 0x59E8, 0x59E8, 0x59E8, 0x59E8, 0x59E9, 0x59E9, 0x59E9, 0x59E9
        .word   0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E09, 0x5E29, 0x5E29, 0x5E29, 0x5E29
        .word   0x622A, 0x622A, 0x622A, 0x622A, 0x622A, 0x622A, 0x622A, 0x622A, 0x624A, 0x624A, 0x624A, 0x624A, 0x624A, 0x624A, 0x624A, 0x624A
        .word   0x664A, 0x664A, 0x664A, 0x664A, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B, 0x666B
        .word   0x6A8B, 0x6A8B, 0x6A8B, 0x6A8B, 0x6A8B, 0x6A8B, 0x6A8B, 0x6A8B, 0x6A8C, 0x6A8C, 0x6A8C, 0x6A8C, 0x6AAC, 0x6AAC, 0x6AAC, 0x6AAC
        .word   0x6EAC, 0x6EAC, 0x6EAC, 0x6EAC, 0x6EAC, 0x6EAC, 0x6EAC, 0x6EAC, 0x6ECC, 0x6ECC, 0x6ECC, 0x6ECC, 0x6ECD, 0x6ECD, 0x6ECD, 0x6ECD

        .align  2
tone:
        .incbin "tone68k.bin"
        .balign 2
tone_end:
show_end:
