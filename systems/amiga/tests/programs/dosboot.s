| A standard boot block for the tests: it loads as boot blocks do on the real
| Kickstart, with exec's DoIO through %a6 on the trackdisk request in %a1, and returns
| D0 = 0 with %a0 = the entry of what it loaded. It reads three sectors from track 1,
| sector 10 on (across a track and a cylinder) to 0x50000, then one sector past the
| disk's end, and turns the motor off. Results: 0x4E0 the first read's io_Error (byte),
| 0x4E4 its D0, 0x4E8 its io_Actual, 0x4EC the second read's io_Error (byte), 0x4F0
| 'BBOK' when all ran.
        .equ    LOADED, 0x50000
        .equ    DOIO, -456

        .text
        .ascii  "DOS"
        .byte   0
        .long   0                       | checksum, set by the test
        .long   880
boot:
        move.l  %a1,%a2
        move.w  #2,28(%a2)              | CMD_READ
        move.l  #LOADED,40(%a2)         | io_Data
        move.l  #3*512,36(%a2)          | io_Length
        move.l  #21*512,44(%a2)         | io_Offset
        move.l  %a2,%a1
        jsr     DOIO(%a6)
        move.b  31(%a2),0x4E0
        move.l  %d0,0x4E4
        move.l  32(%a2),0x4E8
        move.l  #80*2*11*512,44(%a2)    | the disk's end
        move.l  #512,36(%a2)
        move.l  %a2,%a1
        jsr     DOIO(%a6)
        move.b  31(%a2),0x4EC
        move.w  #9,28(%a2)              | TD_MOTOR off
        clr.l   36(%a2)
        move.l  %a2,%a1
        jsr     DOIO(%a6)
        move.l  #0x42424F4B,0x4F0
        lea     LOADED,%a0
        moveq   #0,%d0
        rts
