@ The project's stand-in for RISC OS 3.11, for tests, the demo and the benchmark only.
@ It sets up the MEMC (16 KB pages mapped one to one), IOC and VIDC, does the keyboard
@ handshake, reads the CMOS over I2C and the disc's root directory through the floppy
@ controller (bytes moved by FIQ on each data request), draws a desktop with an icon
@ bar, and takes F12 command lines: Filer_OpenDir shows the root, Filer_Run puts the
@ program's icon on the bar (telling the desktop a task started, SWI &400C0), and a
@ click on that icon loads the program and runs it in SVC mode.
        .include "hardware.inc"
        .equ KBWS,    0x1000
        .equ WS,      0x1100
        .equ WS_PX, 0
        .equ WS_PY, 4
        .equ WS_CMD, 8
        .equ WS_LEN, 12
        .equ WS_ICON, 16
        .equ WS_LOAD, 20
        .equ WS_EXEC, 24
        .equ WS_SIZE, 28
        .equ WS_ADDR, 32
        .equ WS_TRACK, 36
        .equ WS_BACK, 40
        .equ CMDBUF,  0x1200
        .equ ROOT,    0x2000
        .equ SUBDIR,  0x2800
        .equ ICON_X,  520
        .equ ICON_Y,  222

        .text
        .org 0
        ldr     pc, =reset            @ from the ROM seen at 0 into its own addresses
        .ltorg

        .org 0x40
reset:
        teqp    pc, #0x0C000003
        mov     r0, r0
        ldr     r1, =MEMC + (7 << 17) + 0x1488   @ 16 KB pages, video DMA, OS mode
        str     r0, [r1]
        mov     r2, #0                        @ logical page p -> physical page p
1:      ldr     r1, =CAM
        orr     r1, r1, r2, lsl #14
        and     r3, r2, #31
        orr     r1, r1, r3, lsl #2
        orr     r1, r1, r2, lsr #5
        str     r0, [r1]
        add     r2, r2, #1
        cmp     r2, #128
        blt     1b
        ldr     r1, =MEMC + (0 << 17) + (SCREEN >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (1 << 17) + (SCREEN >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (2 << 17) + (0x7FFF0 >> 2)
        str     r0, [r1]
        ldr     r1, =MEMC + (3 << 17) + (CURSOR >> 2)
        str     r0, [r1]

        mov     r0, #0                        @ vectors: each loads its handler from +0x100
        ldr     r1, =0xE59FF0F8
        mov     r2, #0
2:      str     r1, [r2], #4
        cmp     r2, #0x1C
        blt     2b
        ldr     r3, =fiq_code
        ldmia   r3, {r4-r6}
        stmia   r2, {r4-r6}
        ldr     r3, =handlers
        ldmia   r3, {r4-r10}
        mov     r2, #0x100
        stmia   r2, {r4-r10}
        ldr     sp, =0x7000
        teqp    pc, #0x0C000002
        mov     r0, r0
        ldr     sp, =0x6C00
        teqp    pc, #0x0C000003
        mov     r0, r0

        ldr     r3, =palette                   @ VIDC: colours, border, pointer colours
        mov     r2, #0
        ldr     r1, =VIDC
3:      ldr     r0, [r3, r2, lsl #2]
        orr     r0, r0, r2, lsl #26
        str     r0, [r1]
        add     r2, r2, #1
        cmp     r2, #16
        blt     3b
        ldr     r0, =0x40000000
        str     r0, [r1]
        ldr     r0, =0x440000FF
        str     r0, [r1]
        ldr     r0, =0x48000000
        str     r0, [r1]
        ldr     r0, =0x4C000FFF
        str     r0, [r1]

        ldr     r12, =WS
        mvn     r0, #0
        str     r0, [r12, #WS_TRACK]
        mov     r0, #0
        str     r0, [r12, #WS_CMD]
        str     r0, [r12, #WS_LEN]
        str     r0, [r12, #WS_ICON]
        mov     r0, #320
        str     r0, [r12, #WS_PX]
        mov     r0, #128
        str     r0, [r12, #WS_PY]

        bl      cmos_read                     @ CMOS byte 16: the desktop colour
        and     r0, r0, #15
        str     r0, [r12, #WS_BACK]
        bl      draw_desktop
        bl      draw_pointer_shape
        bl      move_pointer
        bl      kb_init

        mov     r0, #1                        @ the root directory: sectors 1 and 2
        ldr     r1, =ROOT
        bl      read_sector
        mov     r0, #2
        ldr     r1, =ROOT + 1024
        bl      read_sector
        swi     0x400C0                       @ the desktop is a task

main_loop:
        bl      kb_poll
        bl      mouse
        bl      keys
        ldr     r3, =KBWS
        ldr     r0, [r3, #KB_CLICK]
        cmp     r0, #0
        beq     main_loop
        mov     r0, #0
        str     r0, [r3, #KB_CLICK]
        bl      click
        b       main_loop

fiq_code:                                     @ copied to 0x1C: one disc byte per request
        ldrb    r10, [r9, #12]
        strb    r10, [r8], #1
        subs    pc, r14, #4
handlers:
        .word   reset, undefined, swi_handler, abort_pre, abort_data, abort_addr, irq_handler
palette:                                      @ 12-bit colours, blue-green-red
        .word   0xFFF, 0xDDD, 0xBBB, 0x999, 0x777, 0x555, 0x333, 0x000
        .word   0x940, 0x0EE, 0x0C0, 0xBEF, 0x060, 0x00F, 0x08F, 0xFB8
        .ltorg

undefined:
abort_pre:
abort_data:
abort_addr:
        movs    pc, r14
irq_handler:
        subs    pc, r14, #4

@ SWIs: OS_EnterOS (&16) returns in SVC mode; everything else returns at once.
swi_handler:
        stmfd   sp!, {r11, r12, lr}
        bic     r12, lr, #0xFC000003
        ldr     r12, [r12, #-4]
        bic     r12, r12, #0xFF000000
        bic     r12, r12, #0x20000
        cmp     r12, #0x16
        ldreq   r11, [sp, #8]
        orreq   r11, r11, #3
        streq   r11, [sp, #8]
        ldmfd   sp!, {r11, r12, pc}^

draw_desktop:
        stmfd   sp!, {r0-r4, lr}
        ldr     r4, [r12, #WS_BACK]
        mov     r0, #0
        mov     r1, #0
        mov     r2, #640
        mov     r3, #216
        bl      fill
        mov     r1, #216                      @ the icon bar
        mov     r3, #40
        mov     r4, #1
        bl      fill
        mov     r1, #216
        mov     r3, #2
        mov     r4, #4
        bl      fill
        mov     r0, #16                       @ the floppy drive icon
        mov     r1, #222
        mov     r2, #32
        mov     r3, #28
        mov     r4, #8
        bl      fill
        mov     r0, #22
        mov     r1, #226
        mov     r2, #20
        mov     r3, #10
        mov     r4, #11
        bl      fill
        mov     r0, #596                      @ the task manager icon
        mov     r1, #224
        mov     r2, #28
        mov     r3, #24
        mov     r4, #10
        bl      fill
        mov     r0, #604
        mov     r1, #230
        mov     r2, #12
        mov     r3, #12
        mov     r4, #12
        bl      fill
        ldmfd   sp!, {r0-r4, pc}

@ The pointer: a 12-line arrow, colour 1 inside colour 2.
draw_pointer_shape:
        stmfd   sp!, {r0-r4, lr}
        ldr     r1, =CURSOR
        mov     r0, #0
        mov     r2, #0
1:      str     r0, [r1, r2]
        add     r2, r2, #4
        cmp     r2, #256
        blt     1b
        mov     r2, #0                        @ line n: n + 1 pixels wide
2:      mov     r3, #0
3:      cmp     r3, #0
        cmpne   r3, r2
        moveq   r4, #2
        movne   r4, #1
        cmp     r2, #11
        moveq   r4, #2
        add     r0, r1, r2, lsl #3
        add     r0, r0, r3, lsr #2
        ldrb    r5, [r0]
        and     r6, r3, #3
        mov     r6, r6, lsl #1
        orr     r5, r5, r4, lsl r6
        strb    r5, [r0]
        add     r3, r3, #1
        cmp     r3, r2
        ble     3b
        add     r2, r2, #1
        cmp     r2, #12
        blt     2b
        ldmfd   sp!, {r0-r4, pc}

@ Places the hardware pointer at WS_PX, WS_PY (screen pixels).
move_pointer:
        stmfd   sp!, {r0-r2, lr}
        ldr     r2, =VIDC
        ldr     r0, [r12, #WS_PX]
        add     r0, r0, #256
        add     r0, r0, #9
        mov     r0, r0, lsl #13
        orr     r0, r0, #0x98000000
        str     r0, [r2]
        ldr     r0, [r12, #WS_PY]
        add     r0, r0, #38
        mov     r1, r0, lsl #14
        orr     r1, r1, #0xB8000000
        str     r1, [r2]
        add     r0, r0, #16
        mov     r1, r0, lsl #14
        orr     r1, r1, #0xBC000000
        str     r1, [r2]
        ldmfd   sp!, {r0-r2, pc}

mouse:
        stmfd   sp!, {r0-r3, lr}
        ldr     r3, =KBWS
        ldr     r0, [r3, #KB_DX]
        ldr     r1, [r3, #KB_DY]
        orrs    r2, r0, r1
        beq     9f
        mov     r2, #0
        str     r2, [r3, #KB_DX]
        str     r2, [r3, #KB_DY]
        ldr     r2, [r12, #WS_PX]
        add     r2, r2, r0
        cmp     r2, #0
        movlt   r2, #0
        ldr     r3, =639
        cmp     r2, r3
        movgt   r2, r3
        str     r2, [r12, #WS_PX]
        ldr     r2, [r12, #WS_PY]
        sub     r2, r2, r1                    @ the mouse counts upward
        cmp     r2, #0
        movlt   r2, #0
        cmp     r2, #255
        movgt   r2, #255
        str     r2, [r12, #WS_PY]
        bl      move_pointer
9:      ldmfd   sp!, {r0-r3, pc}
        .ltorg

@ Key presses from the ring: F12 opens the command line, Return runs it.
keys:
        stmfd   sp!, {r0-r6, lr}
1:      ldr     r3, =KBWS
        ldr     r1, [r3, #KB_TAIL]
        ldr     r2, [r3, #KB_HEAD]
        cmp     r1, r2
        beq     9f
        add     r2, r3, #KB_RING
        ldrb    r4, [r2, r1]
        add     r1, r1, #1
        and     r1, r1, #63
        str     r1, [r3, #KB_TAIL]
        cmp     r4, #0x0C                     @ F12
        bne     2f
        mov     r0, #1
        str     r0, [r12, #WS_CMD]
        mov     r0, #0
        str     r0, [r12, #WS_LEN]
        bl      command_bar
        b       1b
2:      ldr     r0, [r12, #WS_CMD]
        cmp     r0, #0
        beq     1b
        cmp     r4, #0x47                     @ Return
        bne     3f
        ldr     r0, [r12, #WS_LEN]
        cmp     r0, #0
        beq     4f
        bl      run_command
        mov     r0, #0
        str     r0, [r12, #WS_LEN]
        bl      command_bar
        b       1b
4:      str     r0, [r12, #WS_CMD]            @ an empty line closes the command line
        bl      close_bar
        b       1b
3:      mov     r0, #0x4C                     @ either Shift
        bl      kb_held
        bne     5f
        mov     r0, #0x58
        bl      kb_held
5:      ldrne   r5, =keys_shift
        ldreq   r5, =keys_plain
        cmp     r4, #128
        bge     1b
        ldrb    r0, [r5, r4]
        cmp     r0, #0
        beq     1b
        ldr     r1, [r12, #WS_LEN]
        cmp     r1, #120
        bge     1b
        ldr     r2, =CMDBUF
        strb    r0, [r2, r1]
        add     r1, r1, #1
        str     r1, [r12, #WS_LEN]
        mov     r6, r0                        @ a block for the character
        mov     r0, r1, lsl #3
        sub     r0, r0, #4
        mov     r1, #2
        mov     r2, #6
        mov     r3, #8
        and     r4, r6, #7
        add     r4, r4, #8
        bl      fill
        b       1b
9:      ldmfd   sp!, {r0-r6, pc}

command_bar:
        stmfd   sp!, {r0-r4, lr}
        mov     r0, #0
        mov     r1, #0
        mov     r2, #640
        mov     r3, #12
        mov     r4, #7
        bl      fill
        ldmfd   sp!, {r0-r4, pc}
close_bar:
        stmfd   sp!, {r0-r4, lr}
        mov     r0, #0
        mov     r1, #0
        mov     r2, #640
        mov     r3, #12
        ldr     r4, [r12, #WS_BACK]
        bl      fill
        ldmfd   sp!, {r0-r4, pc}

@ Compares the command with the text at r1 (zero-ended); Z set and r2 = the rest.
prefix:
        ldr     r2, =CMDBUF
        ldr     r3, [r12, #WS_LEN]
        add     r3, r3, r2
1:      ldrb    r0, [r1], #1
        cmp     r0, #0
        moveq   pc, lr
        cmp     r2, r3
        beq     2f
        ldrb    r4, [r2], #1
        cmp     r0, r4
        beq     1b
2:      movs    r0, #1
        mov     pc, lr

run_command:
        stmfd   sp!, {r0-r6, lr}
        ldr     r1, =text_run
        bl      prefix
        beq     2f
        ldr     r1, =text_open
        bl      prefix
        bleq    open_root
        b       9f
2:      bl      find_entry                    @ r2 = the name, r3 = its end
        cmp     r0, #0
        beq     9f
        ldrb    r1, [r0, #25]
        tst     r1, #8
        beq     3f
        bl      entry_address                 @ a directory: its !RunImage
        ldr     r1, =SUBDIR
        bl      read_sector
        add     r0, r0, #1
        ldr     r1, =SUBDIR + 1024
        bl      read_sector
        ldr     r0, =SUBDIR + 5
        ldr     r2, =text_runimage
        add     r3, r2, #9
        bl      find_in
        cmp     r0, #0
        beq     9f
3:      ldrb    r1, [r0, #10]                 @ load, exec, length, disc address
        ldrb    r2, [r0, #11]
        orr     r1, r1, r2, lsl #8
        ldrb    r2, [r0, #12]
        orr     r1, r1, r2, lsl #16
        str     r1, [r12, #WS_LOAD]
        ldrb    r1, [r0, #14]
        ldrb    r2, [r0, #15]
        orr     r1, r1, r2, lsl #8
        ldrb    r2, [r0, #16]
        orr     r1, r1, r2, lsl #16
        str     r1, [r12, #WS_EXEC]
        ldrb    r1, [r0, #18]
        ldrb    r2, [r0, #19]
        orr     r1, r1, r2, lsl #8
        ldrb    r2, [r0, #20]
        orr     r1, r1, r2, lsl #16
        str     r1, [r12, #WS_SIZE]
        bl      entry_address
        str     r0, [r12, #WS_ADDR]
        mov     r0, #1
        str     r0, [r12, #WS_ICON]
        mov     r0, #ICON_X                   @ the program's icon on the bar
        mov     r1, #ICON_Y
        mov     r2, #32
        mov     r3, #28
        mov     r4, #14
        bl      fill
        add     r0, r0, #8
        add     r1, r1, #8
        mov     r2, #16
        mov     r3, #12
        mov     r4, #13
        bl      fill
        swi     0x400C0
9:      ldmfd   sp!, {r0-r6, pc}

@ r0 = directory entry; returns r0 = its 1,024-byte sector number.
entry_address:
        ldrb    r1, [r0, #22]
        ldrb    r2, [r0, #23]
        orr     r1, r1, r2, lsl #8
        ldrb    r2, [r0, #24]
        orr     r1, r1, r2, lsl #16
        mov     r0, r1, lsr #2
        mov     pc, lr

@ find_entry: the root entry named by r2..r3; r0 = entry or 0.
find_entry:
        ldr     r0, =ROOT + 5
@ find_in: entries from r0, name r2..r3 (case ignored); r0 = entry or 0.
find_in:
        stmfd   sp!, {r1-r7, lr}
        ldrb    r1, [r0, #-4]
        cmp     r1, #'H'
        movne   r0, #0
        bne     9f
        mov     r7, #0
1:      ldrb    r1, [r0]
        cmp     r1, #0
        moveq   r0, #0
        beq     9f
        mov     r4, r2
        mov     r5, #0
2:      ldrb    r1, [r0, r5]
        cmp     r1, #32
        movlt   r1, #0
        cmp     r5, #10
        moveq   r1, #0
        cmp     r4, r3
        moveq   r6, #0
        ldrneb  r6, [r4], #1
        orr     r1, r1, #0x20
        orr     r6, r6, #0x20
        cmp     r1, r6
        bne     3f
        cmp     r1, #0x20
        beq     9f
        add     r5, r5, #1
        b       2b
3:      add     r0, r0, #26
        add     r7, r7, #1
        cmp     r7, #77
        blt     1b
        mov     r0, #0
9:      ldmfd   sp!, {r1-r7, pc}

@ The root window: one block per entry, green for directories.
open_root:
        stmfd   sp!, {r0-r7, lr}
        mov     r0, #160
        mov     r1, #40
        mov     r2, #320
        mov     r3, #120
        mov     r4, #0
        bl      fill
        mov     r3, #10
        mov     r4, #8
        bl      fill
        ldr     r5, =ROOT + 5
        ldrb    r0, [r5, #-4]
        cmp     r0, #'H'
        bne     9f
        mov     r6, #0
1:      ldrb    r0, [r5]
        cmp     r0, #0
        beq     9f
        ldrb    r0, [r5, #25]
        tst     r0, #8
        moveq   r4, #9
        movne   r4, #12
        and     r0, r6, #7
        mov     r0, r0, lsl #5
        add     r0, r0, #176
        mov     r1, r6, lsr #3
        add     r1, r1, r1, lsl #2
        mov     r1, r1, lsl #2
        add     r1, r1, #60
        mov     r2, #20
        mov     r3, #14
        bl      fill
        add     r5, r5, #26
        add     r6, r6, #1
        cmp     r6, #24
        blt     1b
9:      ldmfd   sp!, {r0-r7, pc}

@ Select pressed: over the program's icon it is loaded and run.
click:
        stmfd   sp!, {r0-r6, lr}
        ldr     r0, [r12, #WS_ICON]
        cmp     r0, #0
        beq     9f
        ldr     r0, [r12, #WS_PX]
        ldr     r1, [r12, #WS_PY]
        cmp     r0, #ICON_X - 4
        blt     9f
        cmp     r0, #ICON_X + 36
        bgt     9f
        cmp     r1, #ICON_Y - 4
        blt     9f
        cmp     r1, #ICON_Y + 32
        bgt     9f
        ldr     r4, [r12, #WS_ADDR]
        ldr     r5, [r12, #WS_LOAD]
        ldr     r6, [r12, #WS_SIZE]
1:      mov     r0, r4
        mov     r1, r5
        bl      read_sector
        add     r4, r4, #1
        add     r5, r5, #1024
        subs    r6, r6, #1024
        bgt     1b
        ldr     r0, [r12, #WS_EXEC]
        swi     0x400C0
        mov     lr, pc
        mov     pc, r0                        @ the program never returns
        b       .
9:      ldmfd   sp!, {r0-r6, pc}
        .ltorg

@ read_sector: r0 = 1,024-byte sector number, r1 = where; r0 kept, r3 = status.
read_sector:
        stmfd   sp!, {r0-r2, r4-r6, lr}
        mov     r4, r0
        mov     r2, #0
1:      cmp     r4, #10
        subge   r4, r4, #10
        addge   r2, r2, #1
        bge     1b
        cmp     r4, #5
        subge   r4, r4, #5
        movge   r0, #0xEE                     @ drive 0, side 1
        movlt   r0, #0xFE                     @ drive 0, side 0
        ldr     r5, =LATCHA
        strb    r0, [r5]
        ldr     r5, =FDC
        ldr     r0, [r12, #WS_TRACK]
        cmp     r0, r2
        beq     2f
        strb    r2, [r5, #12]
        mov     r0, #0x18                     @ seek, motor on at once
        strb    r0, [r5]
        bl      fdc_wait
        str     r2, [r12, #WS_TRACK]
2:      strb    r4, [r5, #8]
        teqp    pc, #0x0C000001               @ FIQ registers: destination, controller
        mov     r0, r0
        mov     r8, r1
        mov     r9, r5
        teqp    pc, #0x0C000003
        mov     r0, r0
        mov     r0, #IOC
        mov     r3, #1
        strb    r3, [r0, #IOC_MASKF]
        mov     r3, #0x88                     @ read sector
        strb    r3, [r5]
        teqp    pc, #0x08000003               @ FIQs on
        bl      fdc_wait
        teqp    pc, #0x0C000003
        mov     r0, #IOC
        mov     r4, #0
        strb    r4, [r0, #IOC_MASKF]
        and     r3, r3, #0x1C
        ldmfd   sp!, {r0-r2, r4-r6, pc}

fdc_wait:
        mov     r0, #IOC
1:      ldrb    r3, [r0, #IOC_FIQ]
        tst     r3, #2
        beq     1b
        ldrb    r3, [r5]
        mov     pc, lr

@ cmos_read: r0 = CMOS byte 16, read over I2C.
cmos_read:
        stmfd   sp!, {r1-r5, lr}
        mov     r0, #1
        mov     r1, #1
        bl      i2c
        mov     r1, #0
        bl      i2c
        mov     r0, #0
        bl      i2c
        mov     r4, #0xA0
        bl      i2c_send
        mov     r4, #0x10
        bl      i2c_send
        mov     r0, #1
        mov     r1, #1
        bl      i2c
        mov     r1, #0
        bl      i2c
        mov     r0, #0
        bl      i2c
        mov     r4, #0xA1
        bl      i2c_send
        mov     r5, #0
        mov     r2, #8
1:      mov     r0, #0
        mov     r1, #1
        bl      i2c
        mov     r0, #1
        bl      i2c
        mov     r3, #IOC
        ldrb    r3, [r3, #IOC_CTRL]
        and     r3, r3, #1
        orr     r5, r3, r5, lsl #1
        subs    r2, r2, #1
        bne     1b
        mov     r0, #0                        @ no acknowledge, then stop
        mov     r1, #1
        bl      i2c
        mov     r0, #1
        bl      i2c
        mov     r0, #0
        mov     r1, #0
        bl      i2c
        mov     r0, #1
        bl      i2c
        mov     r1, #1
        bl      i2c
        mov     r0, r5
        ldmfd   sp!, {r1-r5, pc}

@ i2c: r0 = clock, r1 = data.
i2c:
        stmfd   sp!, {r2, r3, lr}
        mov     r2, #0xFC
        orr     r2, r2, r0, lsl #1
        orr     r2, r2, r1
        mov     r3, #IOC
        strb    r2, [r3, #IOC_CTRL]
        ldmfd   sp!, {r2, r3, pc}

@ i2c_send: r4 = byte; clock low afterwards.
i2c_send:
        stmfd   sp!, {r0-r2, lr}
        mov     r2, #7
1:      mov     r1, r4, lsr r2
        and     r1, r1, #1
        mov     r0, #0
        bl      i2c
        mov     r0, #1
        bl      i2c
        mov     r0, #0
        bl      i2c
        subs    r2, r2, #1
        bge     1b
        mov     r1, #1                        @ the acknowledge clock
        mov     r0, #0
        bl      i2c
        mov     r0, #1
        bl      i2c
        mov     r0, #0
        bl      i2c
        ldmfd   sp!, {r0-r2, pc}

text_run:     .asciz "Filer_Run adfs::0.$."
text_open:    .asciz "Filer_OpenDir"
text_runimage: .ascii "!RunImage"
        .align 2
keys_plain:
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte 96, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 45, 61, 0, 0, 0
    .byte 0, 0, 0, 0, 0, 0, 0, 113, 119, 101, 114, 116, 121, 117, 105, 111
    .byte 112, 91, 93, 92, 0, 0, 0, 0, 0, 0, 0, 0, 97, 115, 100, 102
    .byte 103, 104, 106, 107, 108, 59, 39, 0, 0, 0, 0, 0, 0, 0, 122, 120
    .byte 99, 118, 98, 110, 109, 44, 46, 47, 0, 0, 0, 0, 0, 0, 0, 32
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
keys_shift:
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte 126, 33, 34, 35, 36, 37, 94, 38, 42, 40, 41, 95, 43, 0, 0, 0
    .byte 0, 0, 0, 0, 0, 0, 0, 81, 87, 69, 82, 84, 89, 85, 73, 79
    .byte 80, 123, 125, 124, 0, 0, 0, 0, 0, 0, 0, 0, 65, 83, 68, 70
    .byte 71, 72, 74, 75, 76, 58, 64, 0, 0, 0, 0, 0, 0, 0, 90, 88
    .byte 67, 86, 66, 78, 77, 60, 62, 63, 0, 0, 0, 0, 0, 0, 0, 32
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .align 2
        .include "kbd.inc"
        .include "draw.inc"
        .ltorg
