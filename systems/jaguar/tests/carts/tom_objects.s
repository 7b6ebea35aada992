| Object lists drawn by Tom's object processor (result block: tom_report.inc; GPU code:
| tom_objects_gpu.s). A list of bitmaps for halfline 200, reached through branches, ends
| at a GPU object and a stop object with the interrupt. The window ends at 202, so line
| 200 stays in the line buffer; the stop object's interrupt copies its first 128 positions
| (CAPLB) and the list as written back (CAPLIST) once.
|   0 GPU object and stop        the stop interrupt came, after one GPU object handled
|   1 read-modify-write          16-bit CRY deltas added onto a 16-bit bitmap, clamped
|   2 8-bit with trans           colour-table pixels, the 0 pixel left out
|   3 4-bit with index           colour-table entries 0x20-0x2F from index 0x15
|   4 reflect                    a 16-bit bitmap drawn leftwards
|   5 scaled                     hscale 2.0: each pixel twice
|   6 24-bit                     two 32-bit pixels, two positions each
|   7 1-bit                      colour-table entries 0x20 and 0x21 from index 0x10
|   8 heights written back       a 3-line bitmap ends at height 0, data three phrases on;
|                                the line-200 bitmaps at height 0, data one phrase on
|   9 scaled written back        vscale 0.5 from remainder 0.5: one row on, remainder 0
|  10 one stop interrupt a field branches route only line 200 to it: 5 in 5 fields
|  11 2-bit with index           colour-table entries 0x60-0x63 from index 0x30
|  12 firstpix                   row pixel 5 first, rightwards and (reflected) leftwards
|  13 no-colour depth            depth 6 writes 0 over a bitmap drawn before it
|  14 scaled down                hscale 0.5: every second pixel
|  15 object phrase register     OB (F00010) shows the stop object last read, low word first
|  16 pixels in the cartridge    16- and 8-bit rows read straight from the cartridge ROM
|  17 scaled rows held           remainder 1.5 shows the same row again and keeps 0.5;
|                                hscale 0 draws nothing and leaves the object as it was

        .include "tom_report.inc"
        .equ    GPURAM, 0xF03000
        .equ    GPC, 0xF02110
        .equ    GCTRL, 0xF02114
        .equ    OLP, 0xF00020
        .equ    VDE, 0xF00048
        .equ    CLUT, 0xF00400
        .equ    LINEBUF, 0xF01800
        .equ    GPUOBJECTS, 0x4180
        .equ    CAPTURED, 0x4154
        .equ    CAPGPU, 0x4158
        .equ    CAPOB, 0x415C
        .equ    CAPLB, 0x4400
        .equ    CAPLIST, 0x4500
        .equ    LIST, 0x5000
        .equ    PIXELS, 0x6000
        .equ    ROMPIXELS, 0x803000     | rompix below

        .equ    REFLECT, 1 << 13
        .equ    RMW, 1 << 14
        .equ    TRANS, 1 << 15

| The first phrase of an object: type, ypos, height (or cc), link and data addresses.
        .macro  PHRASE1 type, ypos, height, link, data
        .long   (((\data) / 8) << 11) + (((\link) / 8) >> 8)
        .long   ((((\link) / 8) & 0xFF) << 24) + ((\height) << 14) + ((\ypos) << 3) + (\type)
        .endm

| A bitmap (type 0) or scaled bitmap (type 1) whose next object is `next` and pixels `pix`
| (labels of the templates below, placed at LIST and PIXELS).
        .macro  BITMAP type, next, pix, height, ypos, xpos, depth, pitch, dwidth, iwidth, index, flags, firstpix
        PHRASE1 \type, \ypos, \height, LIST + (\next - listrom), PIXELS + (\pix - pixrom)
        .long   ((\firstpix) << 17) + (\flags) + ((\index) << 6) + ((\iwidth) >> 4)
        .long   (((\iwidth) & 0xF) << 28) + ((\dwidth) << 18) + ((\pitch) << 15) + ((\depth) << 12) + ((\xpos) & 0xFFF)
        .endm

        .macro  BRANCH cc, ypos, target
        PHRASE1 3, \ypos, \cc, LIST + (\target - listrom), 0
        .endm

        HEADER
start:  move.w  #0x2700, %sr
        lea     0x4000, %sp
        BEGIN
        LOAD_GPU
        move.l  #0xF03040, GPC
        move.l  #1, GCTRL

        lea     CLUT, %a0               | colour table: entry i holds 0xA000 + i
        move.w  #0xA000, %d0
1:      move.w  %d0, (%a0)+
        addq.w  #1, %d0
        cmpi.w  #0xA100, %d0
        bne.s   1b
        lea     pixrom, %a0
        lea     PIXELS, %a1
        move.w  #(pixend - pixrom) / 2 - 1, %d0
1:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 1b
        lea     listrom, %a0
        lea     LIST, %a1
        move.w  #(listend - listrom) / 2 - 1, %d0
1:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 1b

        move.w  #202, VDE               | line 200 is the field's last
        move.l  #capture, OPHOOK
        move.w  #0x0505, INT1           | video and object-processor interrupts
        move.l  #LIST, %d0
        swap    %d0                     | the list pointer is written low word first
        move.l  %d0, OLP
        move.w  #0x2100, %sr
        moveq   #10, %d3                | at most 10 fields for the first stop interrupt
1:      tst.w   CAPTURED
        bne.s   2f
        WAITFIELDS 1
        dbra    %d3, 1b
2:
        moveq   #0, %d6
        tst.w   CAPTURED
        EXPECT  ne
        cmpi.l  #1, CAPGPU
        EXPECT  eq
        VERDICT 0, "GPU object and stop"

        moveq   #0, %d6
        moveq   #0, %d0
        moveq   #4, %d1
        bsr     comparelb
        VERDICT 1, "read-modify-write"

        moveq   #0, %d6
        moveq   #4, %d0
        moveq   #8, %d1
        bsr     comparelb
        VERDICT 2, "8-bit with trans"

        moveq   #0, %d6
        moveq   #12, %d0
        moveq   #16, %d1
        bsr     comparelb
        VERDICT 3, "4-bit with index"

        moveq   #0, %d6
        moveq   #28, %d0
        moveq   #4, %d1
        bsr     comparelb
        VERDICT 4, "reflect"

        moveq   #0, %d6
        moveq   #32, %d0
        moveq   #8, %d1
        bsr     comparelb
        VERDICT 5, "scaled"

        moveq   #0, %d6
        moveq   #40, %d0
        moveq   #4, %d1
        bsr     comparelb
        VERDICT 6, "24-bit"

        moveq   #0, %d6
        moveq   #44, %d0
        moveq   #20, %d1
        bsr     comparelb
        VERDICT 7, "1-bit"

        moveq   #0, %d6
        lea     CAPLIST + (tall - listrom), %a0
        lea     tallback, %a1
        bsr     comparephrase
        lea     CAPLIST + (bma - listrom), %a0
        lea     bmaback, %a1
        bsr     comparephrase
        lea     CAPLIST + (bm1 - listrom), %a0
        lea     bm1back, %a1
        bsr     comparephrase
        VERDICT 8, "heights written back"

        moveq   #0, %d6
        lea     CAPLIST + (scaled - listrom), %a0
        lea     scaledback, %a1
        bsr     comparephrase
        move.l  CAPLIST + (scaled - listrom) + 20, %d0
        move.l  %d0, VALUES
        cmpi.l  #(0 << 16) + (16 << 8) + 64, %d0
        EXPECT  eq
        VERDICT 9, "scaled written back"

        moveq   #0, %d6
        move.w  NOP, %d3
        WAITFIELDS 5
        move.w  NOP, %d4
        sub.w   %d3, %d4
        move.w  %d4, VALUES+4
        cmpi.w  #5, %d4
        EXPECT  eq
        VERDICT 10, "one stop interrupt a field"

        moveq   #0, %d6
        moveq   #64, %d0
        moveq   #32, %d1
        bsr     comparelb
        VERDICT 11, "2-bit with index"

        moveq   #0, %d6
        moveq   #96, %d0
        moveq   #8, %d1
        bsr     comparelb
        VERDICT 12, "firstpix"

        moveq   #0, %d6
        moveq   #104, %d0
        moveq   #8, %d1
        bsr     comparelb
        VERDICT 13, "no-colour depth"

        moveq   #0, %d6
        moveq   #112, %d0
        moveq   #16, %d1
        bsr     comparelb
        VERDICT 14, "scaled down"

        moveq   #0, %d6
        move.l  CAPOB, %d0
        move.l  %d0, VALUES+8
        cmpi.l  #0x000C0000, %d0        | bits 15-0, then bits 31-16, of the interrupting stop
        EXPECT  eq
        tst.l   CAPOB+4
        EXPECT  eq
        VERDICT 15, "object phrase register"

        moveq   #0, %d6
        moveq   #116, %d0
        moveq   #12, %d1
        bsr     comparelb
        VERDICT 16, "pixels in the cartridge"

        moveq   #0, %d6
        lea     CAPLIST + (schold - listrom), %a0
        lea     schold, %a1
        bsr     comparephrase
        cmpi.l  #(16 << 16) + (32 << 8) + 32, CAPLIST + (schold - listrom) + 20
        EXPECT  eq
        lea     CAPLIST + (sczero - listrom), %a0
        lea     sczero, %a1
        moveq   #5, %d1
1:      cmpm.l  (%a0)+, (%a1)+
        EXPECT  eq
        dbra    %d1, 1b
        VERDICT 17, "scaled rows held"

        FINISH

| Compares %d1 captured positions from position %d0 with the expected line.
comparelb:
        lea     CAPLB, %a0
        lea     expected, %a1
        add.w   %d0, %d0
        adda.w  %d0, %a0
        adda.w  %d0, %a1
        subq.w  #1, %d1
1:      cmpm.w  (%a0)+, (%a1)+
        EXPECT  eq
        dbra    %d1, 1b
        rts

| Compares the phrase at %a0 with the one at %a1.
comparephrase:
        cmpm.l  (%a0)+, (%a1)+
        EXPECT  eq
        cmpm.l  (%a0)+, (%a1)+
        EXPECT  eq
        rts

| The stop object's interrupt (through the handler's hook): the first time, copies line
| 200's first 128 positions, the list as written back and the GPU's object count.
capture:
        tst.w   CAPTURED
        bne.s   2f
        lea     LINEBUF, %a0
        lea     CAPLB, %a1
        moveq   #63, %d1
1:      move.l  (%a0)+, (%a1)+
        dbra    %d1, 1b
        lea     LIST, %a0
        lea     CAPLIST, %a1
        move.w  #(listend - listrom) / 4 - 1, %d1
1:      move.l  (%a0)+, (%a1)+
        dbra    %d1, 1b
        move.l  GPUOBJECTS, CAPGPU
        move.l  0xF00010, CAPOB
        move.l  0xF00014, CAPOB+4
        move.w  #1, CAPTURED
2:      rts

        ROUTINES

| Line 200's first 128 positions as the list draws them.
expected:
        .word   0x8790, 0xF000, 0x1234, 0x5777                          | 0-3 rmw
        .word   0x0000, 0xA081, 0xA042, 0xA0C3, 0xA024, 0xA0A5, 0xA066, 0xA0E7  | 4-11 8-bit
        .word   0xA020, 0xA021, 0xA022, 0xA023, 0xA024, 0xA025, 0xA026, 0xA027  | 12-27 4-bit
        .word   0xA028, 0xA029, 0xA02A, 0xA02B, 0xA02C, 0xA02D, 0xA02E, 0xA02F
        .word   0x5004, 0x5003, 0x5002, 0x5001                          | 28-31 reflect
        .word   0x6001, 0x6001, 0x6002, 0x6002, 0x6003, 0x6003, 0x6004, 0x6004  | 32-39 scaled
        .word   0x1122, 0x0044, 0x5566, 0x0088                          | 40-43 24-bit
        .word   0xA021, 0xA020, 0xA021, 0xA020, 0xA020, 0xA021, 0xA020, 0xA021  | 44-63 1-bit
        .word   0xA021, 0xA021, 0xA020, 0xA020, 0xA020, 0xA020, 0xA021, 0xA021
        .word   0xA021, 0xA021, 0xA021, 0xA021
        .rept   4                                                       | 64-79 2-bit
        .word   0xA060, 0xA061, 0xA062, 0xA063
        .endr
        .rept   4                                                       | 80-95
        .word   0xA063, 0xA062, 0xA061, 0xA060
        .endr
        .word   0x4005, 0x4006, 0x4007, 0xA020, 0xA020, 0x4107, 0x4106, 0x4105  | 96-103 firstpix (99, 100: the 1-bit row)
        .word   0, 0, 0, 0, 0, 0, 0, 0                                  | 104-111 depth 6
        .word   0x2000, 0x2002, 0x2004, 0x2006                          | 112-115 scaled down
        .word   0x3A01, 0x3A02, 0x3A03, 0x3A04                          | 116-127 from the ROM
        .word   0xA010, 0xA011, 0xA012, 0xA013, 0xA014, 0xA015, 0xA016, 0xA017

| The first phrases written back after line 200.
tallback:   PHRASE1 0, 100, 0, LIST + (bmgate - listrom), PIXELS + (ptall - pixrom) + 24
bmaback:    PHRASE1 0, 200, 0, LIST + (bmf - listrom), PIXELS + (pa - pixrom) + 8
bm1back:    PHRASE1 0, 200, 0, LIST + (bm2 - listrom), PIXELS + (p1 - pixrom) + 8
scaledback: PHRASE1 1, 200, 2, LIST + (bm24 - listrom), PIXELS + (pg - pixrom) + 8

| The list, copied to LIST.
        .balign 8
listrom:
        BRANCH  0, 0x7FF, tall          | always taken: the next object is skipped
        PHRASE1 4, 0, 0, 0, 0           | stop: never reached
tall:   BITMAP  0, bmgate, ptall, 3, 100, 300, 4, 1, 1, 1, 0, 0, 0
bmgate: BRANCH  1, 200, stop            | lines before 200 stop
        BRANCH  2, 200, stop            | and so do the lines after it
bma:    BITMAP  0, bmf, pa, 1, 200, 0, 4, 1, 1, 1, 0, 0, 0
bmf:    BITMAP  0, bm8, pf, 1, 200, 0, 4, 1, 1, 1, 0, RMW, 0
bm8:    BITMAP  0, bm4, p8, 1, 200, 4, 3, 1, 1, 1, 0, TRANS, 0
bm4:    BITMAP  0, bmr, p4, 1, 200, 12, 2, 1, 1, 1, 0x15, 0, 0
bmr:    BITMAP  0, scaled, pr, 1, 200, 31, 4, 1, 1, 1, 0, REFLECT, 0
scaled: BITMAP  1, bm24, pg, 3, 200, 32, 4, 1, 1, 1, 0, 0, 0
        .long   0, (16 << 16) + (16 << 8) + 64  | remainder 0.5, vscale 0.5, hscale 2.0
bm24:   BITMAP  0, bm1, p24, 1, 200, 40, 5, 1, 1, 1, 0, 0, 0
bm1:    BITMAP  0, bm2, p1, 1, 200, 44, 0, 1, 1, 1, 0x10, 0, 0
bm2:    BITMAP  0, bmfp, p2, 1, 200, 64, 1, 1, 1, 1, 0x30, 0, 0
bmfp:   BITMAP  0, bmfr, pfp, 1, 200, 96, 4, 1, 2, 2, 0, 0, 5
bmfr:   BITMAP  0, bmhid, pfr, 1, 200, 103, 4, 1, 2, 2, 0, REFLECT, 5
bmhid:  BITMAP  0, bmnc, phid, 1, 200, 104, 4, 1, 1, 1, 0, 0, 0
bmnc:   BITMAP  0, scdown, pnc, 1, 200, 104, 6, 1, 1, 1, 0, 0, 0
scdown: BITMAP  1, bmrom, psd, 1, 200, 112, 4, 1, 2, 2, 0, 0, 0
        .long   0, (32 << 16) + (32 << 8) + 16  | remainder 1.0, vscale 1.0, hscale 0.5
bmrom:  PHRASE1 0, 200, 1, LIST + (bmrom8 - listrom), ROMPIXELS
        .long   0, (1 << 28) + (1 << 18) + (1 << 15) + (4 << 12) + 116
bmrom8: PHRASE1 0, 200, 1, LIST + (schold - listrom), ROMPIXELS + 8
        .long   0, (1 << 28) + (1 << 18) + (1 << 15) + (3 << 12) + 120
schold: BITMAP  1, sczero, pg, 2, 200, 300, 4, 1, 1, 1, 0, 0, 0
        .long   0, (48 << 16) + (32 << 8) + 32  | remainder 1.5, vscale 1.0, hscale 1.0
sczero: BITMAP  1, gpuobj, pg, 2, 200, 300, 4, 1, 1, 1, 0, 0, 0
        .long   0, (32 << 16) + (32 << 8) + 0   | hscale 0
gpuobj: PHRASE1 2, 0x7FF, 0, 0, 0       | the GPU's interrupt 3; goes on once OBF is written
        BRANCH  3, 0, stopint           | OBF is not 0: to the stop with the interrupt
stop:   PHRASE1 4, 0, 0, 0, 0
stopint: PHRASE1 4, 1, 0, 0, 0          | bit 3 (ypos bit 0): the interrupt
listend:

| Pixel data, copied to PIXELS.
        .balign 8
pixrom:
ptall:  .word   0x7001, 0x7002, 0x7003, 0x7004, 0x7011, 0x7012, 0x7013, 0x7014
        .word   0x7021, 0x7022, 0x7023, 0x7024
pa:     .word   0x8880, 0xC000, 0x1234, 0x5678
pf:     .word   0x0F10, 0x7000, 0x0000, 0x01FF
p8:     .byte   0x00, 0x81, 0x42, 0xC3, 0x24, 0xA5, 0x66, 0xE7
p4:     .long   0x01234567, 0x89ABCDEF
pr:     .word   0x5001, 0x5002, 0x5003, 0x5004
pg:     .word   0x6001, 0x6002, 0x6003, 0x6004, 0x6011, 0x6012, 0x6013, 0x6014
        .word   0x6021, 0x6022, 0x6023, 0x6024
p24:    .long   0x11223344, 0x55667788
p1:     .long   0xA5C3F00F, 0x00000000
p2:     .long   0x1B1B1B1B, 0xE4E4E4E4
pfp:    .word   0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007
pfr:    .word   0x4100, 0x4101, 0x4102, 0x4103, 0x4104, 0x4105, 0x4106, 0x4107
phid:   .word   0x3001, 0x3002, 0x3003, 0x3004
pnc:    .long   0xFFFFFFFF, 0xFFFFFFFF
psd:    .word   0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007
pixend:

        .even
gpucode:
        .incbin "tom_objects_gpu.bin"
gpuend:
        .even

| Pixels the object processor reads from the cartridge itself.
        .org    0x3000
rompix: .word   0x3A01, 0x3A02, 0x3A03, 0x3A04
        .byte   0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17
