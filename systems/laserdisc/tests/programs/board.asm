; The project's own test program for the Dragon's Lair board: it talks to the LD-V1000
; the way the games do (one byte per command strobe, 0xFF between bytes), starts the
; disc at frame 0, counts interrupts on the scoreboard, shows the DIP switches in the
; credits digits and plays a tone on the AY. Controls (newly pressed):
;   sword: search frame 30 and play    left: still frame    right: scan forward
;   up: play                            coin: one more credit (LED 13)

aydata:  equ 0xE000
misc:    equ 0xE008
aysel:   equ 0xE010
latch:   equ 0xE020
ledhi:   equ 0xE030        ; LEDs 8-15
ledlo:   equ 0xE038        ; LEDs 0-7
ayread:  equ 0xC000
joy:     equ 0xC008
sys:     equ 0xC010
status:  equ 0xC020

ticks:   equ 0xA000        ; interrupts taken, 16 bits
prevjoy: equ 0xA002
dsw1v:   equ 0xA003
dsw2v:   equ 0xA004
credits: equ 0xA005
prevsys: equ 0xA006
stage:   equ 0xA007        ; 1 once playing from frame 0

        org 0
        di
        ld sp,0xA800
        im 1
        jp start

        ds 0x38 - $         ; the interrupt entry (im 1)
        push af
        push hl
        ld hl,(ticks)
        inc hl
        ld (ticks),hl
        pop hl
        pop af
        ei
        reti

start:
        ld hl,aytab            ; AY registers: tone A, mixer, volume
        ld b,4
aynext: ld a,(hl)
        ld (aysel),a
        inc hl
        ld a,(hl)
        ld (aydata),a
        inc hl
        djnz aynext
        ld a,14                 ; DIP switches through the AY's ports
        ld (aysel),a
        ld a,(ayread)
        ld (dsw1v),a
        ld a,15
        ld (aysel),a
        ld a,(ayread)
        ld (dsw2v),a
        ld a,(dsw1v)            ; LED 14, 15: DSW1's nibbles
        rrca
        rrca
        rrca
        rrca
        ld (ledhi+6),a
        ld a,(dsw1v)
        ld (ledhi+7),a
        ld a,(dsw2v)            ; LED 12: DSW2's low nibble
        ld (ledhi+4),a
        ld a,3                  ; LED 6: lives
        ld (ledlo+6),a
        ei
        ld a,0x3F               ; search frame 0
        call send
        ld a,0xF7               ; no 0xFF after it: found sets the ready flag
        call sendone
        call found
        ld a,0xFD
        call send
        ld a,1
        ld (stage),a

loop:   call showticks
        ld a,(joy)
        cpl
        and 0x1F
        ld b,a
        ld a,(prevjoy)
        cpl
        and b
        ld c,a                  ; newly pressed
        ld a,b
        ld (prevjoy),a
        bit 4,c
        call nz,jump30
        bit 2,c
        call nz,still
        bit 3,c
        call nz,scan
        bit 0,c
        call nz,play
        ld a,(sys)
        cpl
        and 4
        ld b,a
        ld a,(prevsys)
        cpl
        and b
        ld c,a
        ld a,b
        ld (prevsys),a
        bit 2,c
        jr z,loop
        ld a,(credits)
        inc a
        ld (credits),a
        ld (ledhi+5),a
        jr loop

jump30: push bc
        ld a,0x4F               ; 3
        call send
        ld a,0x3F               ; 0
        call send
        ld a,0xF7
        call sendone
        call found
        ld a,0xFD
        call send
        pop bc
        ret

still:  push bc
        ld a,0xFB
        call send
        pop bc
        ret

scan:   push bc
        ld a,0xF0
        call send
        pop bc
        ret

play:   push bc
        ld a,0xFD
        call send
        pop bc
        ret

; Waits for a search to end (status 0xD0).
found:  ld a,(status)
        cp 0xD0
        jr nz,found
        ret

; Sends A, then 0xFF to re-arm the player, each at a command strobe.
send:   call sendone
        ld a,0xFF
sendone:
        push af
s1:     ld a,(sys)
        and 0x80
        jr nz,s1
s2:     ld a,(sys)
        and 0x80
        jr z,s2
        pop af
        ld (latch),a
        ld a,0x20
        ld (misc),a
        xor a
        ld (misc),a
        ret

; LEDs 2-5: the interrupt count in hex, most significant first.
showticks:
        ld a,(ticks+1)
        ld b,a
        rrca
        rrca
        rrca
        rrca
        ld (ledlo+2),a
        ld a,b
        ld (ledlo+3),a
        ld a,(ticks)
        ld b,a
        rrca
        rrca
        rrca
        rrca
        ld (ledlo+4),a
        ld a,b
        ld (ledlo+5),a
        xor a
        ld (ledlo+0),a
        ld (ledlo+1),a
        ret

aytab:  db 0, 0x40, 1, 0, 7, 0x3E, 8, 15
