| The stand-in Digital Video Cartridge ROM of the tests (128 KiB at 0xE40000). The
| stand-in system ROM finds it by the long "VDVC" at its start and calls its two entry
| points: `init` once before interrupts are on, `frame` once a frame from the main loop.
| The system ROM copies the disc's channel 3 data sectors (an MPEG-1 system stream) to
| the cartridge RAM from 0xD00000 on and keeps the end of what has arrived in FILL. Each
| frame the cartridge passes what came since the last frame to the video chip and to the
| audio chip in one DMA burst each (processor DMA channel 1), starts playback once four
| pictures are waiting, and shows the video behind both planes, centred.

    .equ RAM,        0x500000
    .equ FILL,       RAM+0x7C           | long: end of the stream received (system ROM)
    .equ FEED,       RAM+0x100          | long: end of the stream passed on
    .equ PLAYING,    RAM+0x104          | word
    .equ DVCIRQ,     RAM+0x108          | long: cartridge interrupts
    .equ BURSTS,     RAM+0x10C          | long: DMA bursts to the video chip

    .equ FMV,        0xE04000           | video chip register n at FMV + 2n
    .equ FMV_IER,    FMV+2*0x30
    .equ FMV_ISR,    FMV+2*0x31
    .equ FMV_YDISP,  FMV+2*0x3A
    .equ FMV_XDISP,  FMV+2*0x3B
    .equ FMV_WAITING, FMV+2*0x52        | pictures waiting (before playback: their stamps)
    .equ FMV_SYSCMD, FMV+2*0x60
    .equ FMV_VIDCMD, FMV+2*0x61
    .equ FMV_IVEC,   FMV+2*0x6E
    .equ FMA,        0xE03000           | audio chip register n at FMA + 2n
    .equ FMA_CMD,    FMA+2*0
    .equ FMA_IVEC,   FMA+2*6
    .equ FMA_ISR,    FMA+2*13
    .equ DMA1,       0x80004040
    .equ DVC_VECTOR, 0x60
    .equ STREAM,     0xD00000

    .text
    .ascii "VDVC"
    .long init
    .long frame
    .ascii "VANTILE DVC STAND-IN ROM"
    .balign 2

init:
    move.l  #isr,DVC_VECTOR*4
    move.w  #DVC_VECTOR*8,FMV_IVEC      | the video chip's vector sits from bit 3 up
    move.w  #DVC_VECTOR,FMA_IVEC
    move.w  #0x0004,FMV_IER             | interrupt when a picture goes to the display
    move.w  #16,FMV_XDISP               | 352 x 240 centred in 384 x 280
    move.w  #20,FMV_YDISP
    move.w  #0x0100,FMV_SYSCMD          | flush: decoding on
    move.w  #0x020C,FMV_VIDCMD          | show the video, take the window at the next frame
    move.l  #STREAM,FEED
    clr.w   PLAYING
    rts

isr:                                    | IN4 with the disc interface, vector DVC_VECTOR
    addq.l  #1,DVCIRQ
    tst.w   FMA_ISR                     | reading the status drops the request
    tst.w   FMV_ISR
    rte

frame:
    movem.l %d0-%d1,-(%sp)
    move.l  FILL,%d0
    move.l  FEED,%d1
    sub.l   %d1,%d0                     | bytes arrived since the last frame
    bls.s   2f
    lsr.l   #1,%d0
    move.l  %d1,DMA1+0x0C
    move.w  %d0,DMA1+0x0A
    move.w  #0x8000,FMV_SYSCMD          | the video chip takes the burst
    move.l  %d1,DMA1+0x0C
    move.w  %d0,DMA1+0x0A
    move.w  #0x8000,FMA_CMD             | and the audio chip the same bytes
    move.l  DMA1+0x0C,FEED              | advanced by the burst
    addq.l  #1,BURSTS
2:  tst.w   PLAYING
    bne.s   3f
    cmpi.w  #4,FMV_WAITING
    bcs.s   3f
    move.w  #0x0008,FMV_SYSCMD          | play
    move.w  #1,PLAYING
3:  movem.l (%sp)+,%d0-%d1
    rts
