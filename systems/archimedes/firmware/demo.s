@ The demo program: it takes the machine over (SVC mode, interrupts off), shows a
@ sprite on a 640 x 256 screen that the mouse and the arrow keys move, and plays a tune
@ on two of the eight sound channels through the sound DMA: a melody on the left, a
@ bass note on the right.
        .include "hardware.inc"
        .equ KBWS,  0x2000000 + 0x5D000
        .equ DW,    0x2000000 + 0x5D100
        .equ D_X, 0
        .equ D_Y, 4
        .equ D_BUF, 8                         @ 0 or 1: the buffer to fill next
        .equ D_COUNT, 12                      @ buffers played
        .equ D_PHASE, 16                      @ 8 phases
        .equ D_INC, 48                        @ 8 increments
        .equ D_COLOUR, 80
        .equ SOUND_A, 0x5E000
        .equ SOUND_B, 0x5E400
        .equ SOUND_LEN, 1024

        .text
start:
        swi     0x16                          @ OS_EnterOS
        teqp    pc, #0x0C000003
        mov     r0, r0
        ldr     r1, =VIDC                     @ 640 x 256, 16 colours
        ldr     r2, =timing
1:      ldr     r0, [r2], #4
        cmp     r0, #0
        strne   r0, [r1]
        bne     1b
        ldr     r2, =palette
        mov     r3, #0
2:      ldr     r0, [r2, r3, lsl #2]
        orr     r0, r0, r3, lsl #26
        str     r0, [r1]
        add     r3, r3, #1
        cmp     r3, #16
        blt     2b
        ldr     r1, =MEMC + (0 << 17) + (SCREEN >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (1 << 17) + (SCREEN >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (2 << 17) + (0x7FFF0 >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (7 << 17) + 0x1C88   @ 16 KB pages, video and sound DMA
        str     r0, [r1]

        ldr     r12, =DW
        mov     r0, #0
        mov     r1, #0
3:      str     r0, [r12, r1]
        add     r1, r1, #4
        cmp     r1, #96
        blt     3b
        mov     r0, #312
        str     r0, [r12, #D_X]
        mov     r0, #120
        str     r0, [r12, #D_Y]
        mov     r0, #13
        str     r0, [r12, #D_COLOUR]
        ldr     r0, =bass
        ldr     r0, [r0]
        str     r0, [r12, #D_INC + 4]

        mov     r0, #0
        mov     r1, #0
        mov     r2, #640
        mov     r3, #256
        mov     r4, #8
        bl      fill
        mov     r1, #240                      @ a floor
        mov     r3, #16
        mov     r4, #12
        bl      fill
        bl      kb_init

        mov     r0, #0                        @ both sound buffers filled, A playing
        str     r0, [r12, #D_BUF]
        bl      fill_sound
        mov     r0, #1
        str     r0, [r12, #D_BUF]
        bl      fill_sound
        ldr     r1, =MEMC + (4 << 17) + (SOUND_A >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (5 << 17) + ((SOUND_A + SOUND_LEN - 16) >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (6 << 17)
        str     r0, [r1]
        ldr     r1, =MEMC + (4 << 17) + (SOUND_B >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (5 << 17) + ((SOUND_B + SOUND_LEN - 16) >> 2)
        str     r0, [r1]
        mov     r0, #0
        str     r0, [r12, #D_BUF]
        bl      draw_sprite

frame:
        mov     r5, #IOC                      @ until the vertical flyback
4:      bl      kb_poll
        bl      sound
        ldrb    r0, [r5, #IOC_IRQA]
        tst     r0, #8
        beq     4b
        mov     r0, #8
        strb    r0, [r5, #IOC_CLRA]
        ldr     r4, [r12, #D_COLOUR]
        mov     r4, #8
        bl      draw_at                       @ erase
        ldr     r3, =KBWS
        ldr     r6, [r12, #D_X]
        ldr     r7, [r12, #D_Y]
        ldr     r0, [r3, #KB_DX]
        add     r6, r6, r0
        ldr     r0, [r3, #KB_DY]
        sub     r7, r7, r0
        mov     r0, #0
        str     r0, [r3, #KB_DX]
        str     r0, [r3, #KB_DY]
        mov     r0, #0x62                     @ arrows: two pixels a frame
        bl      kb_held
        subne   r6, r6, #2
        mov     r0, #0x64
        bl      kb_held
        addne   r6, r6, #2
        mov     r0, #0x59
        bl      kb_held
        subne   r7, r7, #2
        mov     r0, #0x63
        bl      kb_held
        addne   r7, r7, #2
        mov     r0, #0x5F                     @ Space: the other colour
        bl      kb_held
        movne   r0, #14
        moveq   r0, #13
        str     r0, [r12, #D_COLOUR]
        bic     r6, r6, #1
        cmp     r6, #0
        movlt   r6, #0
        cmp     r6, #624
        movgt   r6, #624
        cmp     r7, #0
        movlt   r7, #0
        cmp     r7, #224
        movgt   r7, #224
        str     r6, [r12, #D_X]
        str     r7, [r12, #D_Y]
        bl      draw_sprite
        b       frame

draw_sprite:
        stmfd   sp!, {r4, lr}
        ldr     r4, [r12, #D_COLOUR]
        bl      draw_at
        ldr     r0, [r12, #D_X]
        ldr     r1, [r12, #D_Y]
        add     r0, r0, #4
        add     r1, r1, #4
        mov     r2, #8
        mov     r3, #8
        mov     r4, #9
        bl      fill
        ldmfd   sp!, {r4, pc}

@ draw_at: the 16 x 16 square at the sprite's place in colour r4.
draw_at:
        stmfd   sp!, {lr}
        ldr     r0, [r12, #D_X]
        ldr     r1, [r12, #D_Y]
        mov     r2, #16
        mov     r3, #16
        bl      fill
        ldmfd   sp!, {pc}

@ sound: when the playing buffer is used up, the other one is refilled and queued.
sound:
        stmfd   sp!, {r0-r2, lr}
        mov     r1, #IOC
        ldrb    r0, [r1, #IOC_IRQB]
        tst     r0, #2
        beq     9f
        bl      fill_sound
        ldr     r0, [r12, #D_BUF]
        cmp     r0, #0
        ldreq   r1, =MEMC + (4 << 17) + (SOUND_A >> 2)
        ldrne   r1, =MEMC + (4 << 17) + (SOUND_B >> 2)
        str     r0, [r1]
        ldreq   r1, =MEMC + (5 << 17) + ((SOUND_A + SOUND_LEN - 16) >> 2)
        ldrne   r1, =MEMC + (5 << 17) + ((SOUND_B + SOUND_LEN - 16) >> 2)
        str     r0, [r1]
        eor     r0, r0, #1
        str     r0, [r12, #D_BUF]
9:      ldmfd   sp!, {r0-r2, pc}

@ fill_sound: the buffer D_BUF with 128 samples of each channel.
fill_sound:
        stmfd   sp!, {r0-r9, lr}
        ldr     r0, [r12, #D_COUNT]           @ the melody note: 64 buffers each
        add     r1, r0, #1
        str     r1, [r12, #D_COUNT]
        mov     r0, r0, lsr #6
        and     r0, r0, #3
        ldr     r1, =melody
        ldr     r0, [r1, r0, lsl #2]
        str     r0, [r12, #D_INC]
        ldr     r0, [r12, #D_BUF]
        cmp     r0, #0
        ldreq   r5, =0x2000000 + SOUND_A
        ldrne   r5, =0x2000000 + SOUND_B
        mov     r6, #0                        @ byte index
1:      and     r7, r6, #7                    @ channel
        add     r8, r12, #D_PHASE
        ldr     r0, [r8, r7, lsl #2]
        add     r9, r12, #D_INC
        ldr     r1, [r9, r7, lsl #2]
        cmp     r1, #0
        moveq   r2, #0                        @ a silent channel
        beq     2f
        add     r0, r0, r1
        str     r0, [r8, r7, lsl #2]
        tst     r0, #0x8000
        moveq   r2, #0xC0
        movne   r2, #0xC1
2:      strb    r2, [r5, r6]
        add     r6, r6, #1
        cmp     r6, #SOUND_LEN
        blt     1b
        ldmfd   sp!, {r0-r9, pc}

timing:                                       @ VIDC registers, zero-ended
        .word   0x807FC000, 0x8408C000, 0x881B0000, 0x8C210000, 0x90710000, 0x94770000
        .word   0xA04DC000, 0xA4008000, 0xA8050000, 0xAC098000, 0xB0498000, 0xB44DC000
        .word   0xB8000000, 0xBC000000, 0xE000000A, 0x40000000
        .word   0x64000001, 0x68000007, 0x6C000004, 0x70000004, 0x74000004, 0x78000004
        .word   0x7C000004, 0x60000004, 0xC000001E, 0
palette:
        .word   0xFFF, 0xDDD, 0xBBB, 0x999, 0x777, 0x555, 0x333, 0x000
        .word   0x940, 0x0EE, 0x0C0, 0xBEF, 0x060, 0x00F, 0x08F, 0xFB8
@ Phase increments (16.16) at 3,906.25 samples a second per channel.
melody: .word 7382, 8286, 9300, 9854             @ 440, 493.9, 554.4, 587.3 Hz
bass:   .word 3691                                @ 220 Hz
        .ltorg
        .include "kbd.inc"
        .include "draw.inc"
        .ltorg
