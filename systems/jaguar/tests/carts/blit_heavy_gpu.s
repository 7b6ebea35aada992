; GPU: the heavy cartridge's drawing loop. Each field it clears the 320 x 240 CRY
; background with one phrase-mode fill, then draws 128 rounds of a Gouraud-shaded
; 24 x 12 rectangle, a 16 x 16 textured rectangle (a transparent copy from the texture)
; and a 48-pixel line with a fractional slope, all at positions from a xorshift
; generator, so 385 blits a field. It counts fields drawn at $4110 and blits at $4114,
; then waits for the 68000's vertical interrupt to bump the field count at $4104.
        .gpu
        .org $F03000
        movei #$F02200, r14     ; the blitter's registers
        movei #$F0227C, r15     ; B_I3 .. B_I0
        movei #$4104, r10       ; fields (the 68000's)
        movei #$4110, r11       ; fields drawn
        movei #$4114, r12       ; blits issued
        movei #$2545F491, r20   ; generator state
        load (r10), r22
frame:
        ; the clear: one fill of the whole background, a phrase at a time
        movei #$100000, r1
        store r1, (r14)         ; A1_BASE
        movei #$4220, r1        ; 16-bit, 320 wide, phrase mode
        store r1, (r14+1)
        moveq #0, r1
        store r1, (r14+3)       ; A1_PIXEL (0, 0)
        movei #$0001FEC0, r1    ; (-320, +1)
        store r1, (r14+4)
        movei #$30883088, r1
        store r1, (r14+26)      ; B_PATD
        store r1, (r14+27)
        movei #$00F00140, r1    ; 240 lines of 320
        store r1, (r14+15)
        movei #$00010200, r1    ; PATDSEL | UPDA1
        store r1, (r14+14)
wait0:  load (r14+14), r2
        btst #0, r2
        jr eq, wait0
        nop
        movei #$0F0000, r1
        store r1, (r14+9)       ; A2_BASE: the texture
        movei #$12020, r1       ; A2: 16-bit, 16 wide, pixel mode
        store r1, (r14+10)
        movei #128, r23
        movei #round, r24
round:
        ; next random number in r20, a copy in r21 for the fields
        move r20, r21
        shlq #13, r21
        xor r21, r20
        move r20, r21
        shrq #17, r21
        xor r21, r20
        move r20, r21
        shlq #5, r21
        xor r21, r20
        ; x = bits 20..27 (0..255), y = bits 8..14 + bits 15..20 (0..190)
        move r20, r1
        shrq #20, r1
        movei #$FF, r2
        and r2, r1
        move r20, r3
        shrq #8, r3
        movei #$7F, r2
        and r2, r3
        move r20, r4
        shrq #15, r4
        movei #$3F, r2
        and r2, r4
        add r4, r3
        shlq #16, r3
        or r3, r1               ; r1 = y << 16 | x
        ; the Gouraud rectangle: pixel mode, intensity from $20 climbing 4 a pixel
        movei #$14220, r2
        store r2, (r14+1)
        store r1, (r14+3)
        movei #$0001FFE8, r2    ; (-24, +1)
        store r2, (r14+4)
        move r20, r2
        movei #$FF00FF00, r3
        and r3, r2
        store r2, (r14+26)
        movei #$200000, r2
        store r2, (r15)         ; B_I3
        movei #$40000, r2
        store r2, (r14+28)      ; B_IINC
        movei #$000C0018, r2    ; 12 lines of 24
        store r2, (r14+15)
        movei #$00011200, r2    ; PATDSEL | GOURD | UPDA1
        store r2, (r14+14)
wait1:  load (r14+14), r2
        btst #0, r2
        jr eq, wait1
        nop
        ; the textured rectangle a little to the right, the texture's zeros left out
        movei #$00040010, r2
        add r2, r1
        store r1, (r14+3)
        moveq #0, r2
        store r2, (r14+12)      ; A2_PIXEL (0, 0)
        store r2, (r14+26)      ; B_PATD: zero is transparent
        movei #$0001FFF0, r2    ; (-16, +1) for both
        store r2, (r14+4)
        store r2, (r14+13)
        movei #$00100010, r2    ; 16 lines of 16
        store r2, (r14+15)
        movei #$09800601, r2    ; SRCEN | UPDA1 | UPDA2 | S | DCOMPEN
        store r2, (r14+14)
wait2:  load (r14+14), r2
        btst #0, r2
        jr eq, wait2
        nop
        ; the line: x + 1 and y + a random fraction a pixel
        movei #$34220, r2       ; increment mode
        store r2, (r14+1)
        store r1, (r14+3)
        moveq #0, r2
        store r2, (r14+6)       ; A1_FPIXEL
        moveq #1, r2
        store r2, (r14+7)       ; A1_INC (1, 0)
        move r20, r2
        shlq #16, r2
        store r2, (r14+8)       ; A1_FINC: y fraction
        movei #$F0FFF0FF, r2
        store r2, (r14+26)
        movei #$00010030, r2    ; 48 pixels
        store r2, (r14+15)
        movei #$00010000, r2    ; PATDSEL
        store r2, (r14+14)
wait3:  load (r14+14), r2
        btst #0, r2
        jr eq, wait3
        nop
        subq #1, r23
        jump ne, (r24)
        nop
        ; a field drawn: count it and its blits, then wait for the next one
        load (r11), r2
        addq #1, r2
        store r2, (r11)
        load (r12), r2
        movei #385, r3
        add r3, r2
        store r2, (r12)
        movei #frame, r25
idle:   load (r10), r2
        cmp r2, r22
        jr eq, idle
        nop
        move r2, r22
        jump t, (r25)
        nop
