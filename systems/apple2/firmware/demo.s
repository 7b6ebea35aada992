; The Vantile demo disk. Track 0, sector 0 is a boot sector with its own sector
; loader (any Disk II boot ROM that loads sector 0 to $0800 and jumps to $0801 with
; X = slot * 16 starts it); it loads physical sectors 1-7 of track 0 to $0900-$0FFF.
; The program draws a high-resolution picture, moves a block with the stick
; (paddles 0 and 1) and plays a tune on the speaker.
        .setcpu "65C02"
        .org    $0800

SECTORS = 7
raw2    = $0300
raw6    = $0200
inv     = $0F80             ; indexed by disk bytes $80-$FF: $1000-$107F
slot    = $F0
want    = $F1
tmp     = $F2
dest    = $F3               ; and $F4

        .byte   1
boot:   stx     slot
        lda     $C089,x     ; motor on
        lda     $C08E,x     ; read mode
        ldy     #0          ; the disk bytes' values
        ldx     #$80
g1:     txa
        and     #$7F
        sta     tmp
        lsr     a
        and     tmp
        beq     g2
        txa
        eor     #$FF
        sta     tmp
        lsr     a
        and     tmp
        beq     g3
        sta     tmp
        dec     a
        and     tmp
        bne     g2
g3:     tya
        sta     inv,x
        iny
g2:     inx
        bne     g1
        stz     dest
        lda     #$09
        sta     dest+1
        lda     #1
        sta     want
        ldx     slot
next:   jsr     readsec
        inc     dest+1
        inc     want
        lda     want
        cmp     #SECTORS + 1
        bne     next
        lda     $C088,x     ; motor off
        jmp     main

; Reads physical sector `want` of the current track to (dest).
readsec:
addr:   jsr     rdnib
addr1:  cmp     #$D5
        bne     addr
        jsr     rdnib
        cmp     #$AA
        bne     addr1
        jsr     rdnib
        cmp     #$96
        bne     addr1
        ldy     #4
skip:   jsr     rdnib
        dey
        bne     skip
        jsr     rdnib
        sec
        rol     a
        sta     tmp
        jsr     rdnib
        and     tmp
        cmp     want
        bne     addr
data:   jsr     rdnib
data1:  cmp     #$D5
        bne     data
        jsr     rdnib
        cmp     #$AA
        bne     data1
        jsr     rdnib
        cmp     #$AD
        bne     data1
        ldy     #0
r1:     lda     $C08C,x
        bpl     r1
        sta     raw2,y
        iny
        cpy     #86
        bne     r1
        ldy     #0
r2:     lda     $C08C,x
        bpl     r2
        sta     raw6,y
        iny
        bne     r2
        phx
        lda     #0
        tax
t1:     ldy     raw2,x
        eor     inv,y
        sta     raw2,x
        inx
        cpx     #86
        bne     t1
        ldx     #0
t2:     ldy     raw6,x
        eor     inv,y
        sta     raw6,x
        inx
        bne     t2
        ldy     #0
cb:     lda     raw6,y
        lsr     raw2,x
        rol     a
        lsr     raw2,x
        rol     a
        sta     (dest),y
        inx
        cpx     #86
        bne     cb1
        ldx     #0
cb1:    iny
        bne     cb
        plx
        rts

rdnib:  lda     $C08C,x
        bpl     rdnib
        rts
        .res    $0900 - *, $00

; ---- the program, loaded from sectors 1-7 ----
line    = $E0               ; and $E1: address of a high-resolution line
row     = $E2
px      = $E3               ; block column (0-31)
py      = $E4               ; block top line (0-183)
nx      = $E5
ny      = $E6
frame   = $E7
note    = $E8
count   = $E9
dly     = $EA

main:   lda     $C050       ; graphics
        lda     $C052       ; full screen
        lda     $C054       ; page 1
        lda     $C057       ; high resolution
        ; The picture: eight bands of colour, a white frame line between them.
        stz     row
pic:    jsr     hbase
        lda     row
        lsr     a
        lsr     a
        lsr     a
        lsr     a
        lsr     a           ; band 0-5
        tax
        lda     row
        and     #31
        beq     white
        lda     evens,x
        sta     tmp
        lda     odds,x
        bra     fill
white:  lda     #$7F
        sta     tmp
fill:   ldy     #39
f1:     sta     (line),y
        dey
        pha
        lda     tmp
        sta     (line),y
        pla
        dey
        bpl     f1
        inc     row
        lda     row
        cmp     #192
        bne     pic
        lda     #16
        sta     px
        lda     #88
        sta     py
        jsr     block
        stz     frame
        stz     note

loop:   lda     $C019       ; wait for the vertical blank
        bmi     loop
        ldx     #0
        jsr     pread
        tya
        lsr     a
        lsr     a
        lsr     a
        sta     nx
        ldx     #1
        jsr     pread
        tya
        lsr     a
        sta     tmp
        lsr     a
        clc
        adc     tmp         ; three quarters of the paddle
        cmp     #184
        bcc     :+
        lda     #183
:       sta     ny
        lda     nx
        cmp     px
        bne     move
        lda     ny
        cmp     py
        beq     sound
move:   jsr     block       ; erase (exclusive-or) at the old place
        lda     nx
        sta     px
        lda     ny
        sta     py
        jsr     block
sound:  ldy     note
        lda     tune,y
        sta     dly
        lda     tune+1,y    ; half periods this frame
        tax
        beq     rest
tone:   sta     $C030
        ldy     dly
t3:     dey
        bne     t3
        dex
        bne     tone
rest:   inc     frame
        lda     frame
        cmp     #20
        bne     wait
        stz     frame
        lda     note
        clc
        adc     #2
        cmp     #tuneEnd - tune
        bne     :+
        lda     #0
:       sta     note
wait:   lda     $C019
        bpl     wait
        jmp     loop

; Y = paddle X's position, about 11 cycles a step.
pread:  lda     $C070
        ldy     #0
        nop
        nop
p1:     lda     $C064,x
        bpl     p2
        iny
        bne     p1
        dey
p2:     rts

; An 8-line block of white at column px, lines py..py+7, by exclusive-or.
block:  lda     py
        sta     row
        lda     #8
        sta     count
b1:     jsr     hbase
        ldy     px
        lda     (line),y
        eor     #$7F
        sta     (line),y
        iny
        lda     (line),y
        eor     #$7F
        sta     (line),y
        inc     row
        dec     count
        bne     b1
        rts

; line = $2000 + (row & 7) * 1024 + ((row >> 3) & 7) * 128 + (row >> 6) * 40
hbase:  lda     row
        and     #7
        asl     a
        asl     a
        ora     #$20
        sta     line+1
        lda     row
        and     #8          ; bit 0 of (row >> 3) & 7 is bit 7 of the low byte
        asl     a
        asl     a
        asl     a
        asl     a
        sta     line
        lda     row
        lsr     a
        lsr     a
        lsr     a
        lsr     a
        and     #3          ; the rest goes to the high byte
        clc
        adc     line+1
        sta     line+1
        lda     row
        and     #$C0
        beq     h1
        cmp     #$40
        bne     h80
        lda     #40
        bra     h2
h80:    lda     #80
h2:     clc
        adc     line
        sta     line
h1:     rts

evens:  .byte   $2A, $55, $AA, $D5, $2A, $AA
odds:   .byte   $55, $2A, $D5, $AA, $55, $D5
; Notes: loop count (half period 5n + 11 cycles), half periods in a frame.
tune:   .byte   230, 10, 193, 12, 153, 15, 128, 18, 153, 15, 193, 12
tuneEnd:
        .res    $0800 + (SECTORS + 1) * 256 - *, $00
