; Vantile's WonderSwan Color demo: two scrolling screens, a ball of four sprites moved by
; the X pad, the Y pad picking the colours of screen 1, A showing and hiding screen 2, B
; flipping the ball, a tune on all four channels (a sweep on channel 3, noise on channel
; 4) and a count of power-ons kept in the cartridge EEPROM, shown as eight lamps.
%include "ws.inc"

SPRITES   equ 0x0600            ; sprite table (port 0x04 = 3)
MAP1      equ 0x0800            ; screen 1 map (base 1)
MAP2      equ 0x1000            ; screen 2 map (base 2)
WAVES     equ 0x0400            ; port 0x8F = 0x10
TILES     equ 0x2000
PALETTES  equ 0xFE00

; Variables
frames    equ 0x1800
ballX     equ 0x1802
ballY     equ 0x1804
lastKeys  equ 0x1806
flip      equ 0x1808
screen2   equ 0x180A
counter   equ 0x180C
tick      equ 0x180E
note      equ 0x1810

start:
        setup
        mov sp, 0x1FF0
        mov al, 0x80            ; colour mode, 2-bit tiles
        out 0x60, al

        ; tiles, waves and palettes from the cartridge
        push cs
        pop ds
        mov si, tile_data
        mov di, TILES
        mov cx, (tile_end - tile_data) / 2
        rep movsw
        mov si, wave_data
        mov di, WAVES
        mov cx, 32
        rep movsw
        mov si, palette_data
        mov di, PALETTES
        mov cx, (palette_end - palette_data) / 2
        rep movsw
        xor ax, ax
        mov ds, ax

        ; screen 1: a checkerboard of two tiles; screen 2: scattered diamonds
        mov di, MAP1
        xor bx, bx
.map1:  mov ax, bx
        mov dx, bx
        shr dx, 5
        xor ax, dx
        and ax, 1
        add ax, 1               ; tile 1 or 2 (tile 3 is the checker)
        test bx, 0x21
        jnz .plain
        mov ax, 3
.plain: stosw
        inc bx
        cmp bx, 1024
        jne .map1
        mov di, MAP2
        xor bx, bx
.map2:  mov ax, 4 << 9          ; palette 4: pixel 0 shows screen 1
        imul dx, bx, 37         ; one cell in sixteen, scattered
        mov cx, bx
        shr cx, 5
        imul cx, cx, 11
        add dx, cx
        and dx, 0x0F
        jnz .empty
        mov ax, 6 | (5 << 9)
.empty: stosw
        inc bx
        cmp bx, 1024
        jne .map2

        call count_power_on

        mov al, 0x21            ; maps: screen 1 at base 1, screen 2 at base 2
        out 0x07, al
        mov al, 3
        out 0x04, al            ; sprite table
        xor al, al
        out 0x05, al
        out 0x01, al            ; background: palette 0 colour 0
        mov al, 4
        out 0x06, al
        mov al, 0x07            ; screen 1, screen 2, sprites
        out 0x00, al
        mov word [ballX], 100
        mov word [ballY], 64
        mov word [screen2], 1

        ; sound: waves at 0x400, every channel on with sweep and noise, all silent
        mov al, 0x10
        out 0x8F, al
        xor al, al
        out 0x88, al
        out 0x89, al
        out 0x8A, al
        out 0x8B, al
        mov al, 0x10            ; noise register running, tap 0
        out 0x8E, al
        mov al, 0xCF
        out 0x90, al

        vector 0x0E, vblank     ; vertical blank is request 6 at base 8
        mov al, 0x08
        out 0xB0, al
        mov al, 0x40
        out 0xB2, al
        sti

main:   hlt
        call read_pad
        call move
        call draw
        call music
        jmp main

vblank: push ax
        mov al, 0x40
        out 0xB6, al
        inc word [frames]
        pop ax
        iret

; Keys in DX: bits 0-3 Y, 4-7 X, 8-11 Start, A, B (the key word's order).
read_pad:
        mov al, 0x10
        out 0xB5, al
        in al, 0xB5
        and al, 0x0F
        mov dl, al
        mov al, 0x20
        out 0xB5, al
        in al, 0xB5
        shl al, 4
        or dl, al
        mov al, 0x40
        out 0xB5, al
        in al, 0xB5
        and al, 0x0F
        mov dh, al
        ret

move:   test dl, 0x10           ; X1 up
        jz .n1
        dec word [ballY]
.n1:    test dl, 0x20           ; X2 right
        jz .n2
        inc word [ballX]
.n2:    test dl, 0x40           ; X3 down
        jz .n3
        inc word [ballY]
.n3:    test dl, 0x80           ; X4 left
        jz .n4
        dec word [ballX]
.n4:    ; Y1-Y4: colours of screen 1 (palette 0 from one of four sets)
        mov bx, 0
.ypad:
        mov al, 1
        mov cl, bl
        shl al, cl
        test dl, al
        jz .ynext
        push ds
        push cs
        pop ds
        mov si, bx
        shl si, 3
        add si, screen_colours
        mov di, PALETTES
        mov cx, 4
        rep movsw
        pop ds
.ynext: inc bx
        cmp bx, 4
        jne .ypad
        ; A and B act when they go down
        mov ax, dx
        mov cx, [lastKeys]
        not cx
        and ax, cx
        mov [lastKeys], dx
        test ah, 0x04           ; A
        jz .noA
        xor word [screen2], 1
.noA:   test ah, 0x08           ; B
        jz .noB
        xor word [flip], 0xC0
.noB:   mov al, 0x05
        cmp word [screen2], 0
        je .s2
        mov al, 0x07
.s2:    out 0x00, al
        ret

; The ball (four sprites) and the scroll of both screens.
draw:   mov di, SPRITES
        mov bx, 0
.spr:   mov al, [cs:ball_tiles + bx]
        stosb
        mov al, [flip]
        or al, (5 << 1) | 0x20  ; palette 13 (pixel 0 clear), in front of screen 2
        stosb
        mov ax, [ballY]
        test bx, 2
        jz .top
        add ax, 8
.top:   stosb
        mov ax, [ballX]
        test bx, 1
        jz .left
        add ax, 8
.left:  stosb
        inc bx
        cmp bx, 4
        jne .spr
        mov ax, [frames]
        out 0x10, al            ; screen 1 scrolls sideways
        shr ax, 1
        out 0x13, al            ; screen 2 scrolls down at half speed
        ret

; One step of the tune a frame: notes of 24 frames, the melody alone for two notes.
music:  inc word [tick]
        cmp word [tick], 24
        jb .hold
        mov word [tick], 0
        inc word [note]
        and word [note], 7
.hold:  mov bx, [note]
        shl bx, 1
        mov ax, [cs:melody + bx]
        out 0x80, ax
        mov al, 0x77
        out 0x88, al
        cmp word [frames], 48
        jb .done
        mov ax, [cs:bass + bx]
        out 0x82, ax
        mov al, 0x55
        out 0x89, al
        ; channel 3: a falling sweep at each note's start
        cmp word [tick], 0
        jne .sweep
        mov ax, 1800
        out 0x84, ax
        mov al, 0xF8            ; step -8
        out 0x8C, al
        mov al, 0
        out 0x8D, al
.sweep: mov al, 0x33
        cmp word [tick], 8
        jb .s3
        xor al, al
.s3:    out 0x8A, al
        ; channel 4: a noise burst every 12 frames
        mov ax, 2000
        out 0x86, ax
        mov ax, [tick]
        mov cl, 12
        div cl
        mov al, 0x44
        cmp ah, 3
        jb .s4
        xor al, al
.s4:    out 0x8B, al
.done:  ret

; Reads word 0 of the cartridge EEPROM (0xFFFF when new), adds one, writes it back and
; shows the low eight bits as lamps along screen 2's top row.
count_power_on:
        mov ax, 0x0180          ; READ word 0
        out 0xC6, ax
        mov al, 0x10
        out 0xC8, al
        in ax, 0xC4
        cmp ax, 0xFFFF
        jne .used
        xor ax, ax
.used:  inc ax
        mov [counter], ax
        mov ax, 0x0130          ; EWEN
        out 0xC6, ax
        mov al, 0x40
        out 0xC8, al
        mov ax, [counter]
        out 0xC4, ax
        mov ax, 0x0140          ; WRITE word 0
        out 0xC6, ax
        mov al, 0x20
        out 0xC8, al
        mov di, MAP2 + 2 * 2
        mov dx, [counter]
        mov cx, 8
.lamp:  mov ax, 4 | (6 << 9)
        test dl, 0x80
        jz .off
        mov ax, 5 | (6 << 9)
.off:   stosw
        shl dl, 1
        loop .lamp
        ret

melody: dw 1830, 1865, 1902, 1939, 1926, 1902, 1865, 1885   ; A4 C5 E5 A5 G5 E5 C5 D5
bass:   dw 1175, 1175, 948, 948, 1314, 1314, 1068, 1068     ; A2 A2 F2 F2 C3 C3 G2 G2
ball_tiles: db 7, 8, 9, 10

; Colours 0x0RGB: four sets for screen 1 (palette 0), then palettes 4-6 and 8-9.
screen_colours:
        dw 0x013, 0x02A, 0x36C, 0xFFF
        dw 0x300, 0xA20, 0xE80, 0xFF8
        dw 0x020, 0x0A3, 0x6E6, 0xEFE
        dw 0x202, 0x62A, 0xC6E, 0xFDF

; A palette is 16 colours in RAM; 2-bit tiles use the first four.
%macro palette 4
        dw %1, %2, %3, %4
        times 12 dw 0
%endmacro
palette_data:
        palette 0x013, 0x02A, 0x36C, 0xFFF      ; 0 screen 1
        times 3 * 16 dw 0                       ; 1-3
        palette 0x000, 0xF0F, 0xFF0, 0x0FF      ; 4 screen 2 (pixel 0 clear)
        palette 0x000, 0xF4F, 0xFF4, 0x4FF      ; 5 diamonds
        palette 0x000, 0x444, 0xF00, 0xFF0      ; 6 lamps
        times 6 * 16 dw 0                       ; 7-12
        palette 0x000, 0xFFF, 0xFC0, 0xC40      ; 13 ball
palette_end:

; 2-bit tiles: two bytes a row, plane 0 then plane 1.
%macro row 2
        db %1, %2
%endmacro
tile_data:
        times 8 db 0x00, 0x00           ; 0 blank
        times 8 db 0xFF, 0x00           ; 1 colour 1
        times 8 db 0x00, 0xFF           ; 2 colour 2
%rep 2                                  ; 3 checker of colours 1 and 3
        row 0xF0, 0x00
        row 0xF0, 0x00
        row 0x0F, 0xFF
        row 0x0F, 0xFF
%endrep
        row 0x3C, 0x00                  ; 4 lamp off
        row 0x42, 0x00
        row 0x81, 0x00
        row 0x81, 0x00
        row 0x81, 0x00
        row 0x81, 0x00
        row 0x42, 0x00
        row 0x3C, 0x00
        row 0x3C, 0x3C                  ; 5 lamp on
        row 0x7E, 0x7E
        row 0xFF, 0xFF
        row 0xFF, 0xFF
        row 0xFF, 0xFF
        row 0xFF, 0xFF
        row 0x7E, 0x7E
        row 0x3C, 0x3C
        row 0x18, 0x18                  ; 6 diamond
        row 0x3C, 0x24
        row 0x7E, 0x42
        row 0xFF, 0x81
        row 0xFF, 0x81
        row 0x7E, 0x42
        row 0x3C, 0x24
        row 0x18, 0x18
        ; 7-10 the ball's quarters (top left, top right, bottom left, bottom right)
        row 0x07, 0x00
        row 0x1F, 0x00
        row 0x3F, 0x0C
        row 0x7F, 0x1E
        row 0x7F, 0x1E
        row 0xFF, 0x0C
        row 0xFF, 0x00
        row 0xFF, 0x00
        row 0xE0, 0x00
        row 0xF8, 0x00
        row 0xFC, 0x00
        row 0xFE, 0x00
        row 0xFE, 0x00
        row 0xFF, 0x00
        row 0xFF, 0x01
        row 0xFF, 0x01
        row 0xFF, 0x00
        row 0xFF, 0x00
        row 0xFF, 0x80
        row 0x7F, 0x40
        row 0x7F, 0x60
        row 0x3F, 0x38
        row 0x1F, 0x1F
        row 0x07, 0x07
        row 0xFF, 0x03
        row 0xFF, 0x03
        row 0xFF, 0x07
        row 0xFE, 0x06
        row 0xFE, 0x0E
        row 0xFC, 0x3C
        row 0xF8, 0xF8
        row 0xE0, 0xE0
tile_end:

; Waves: 16 bytes each, two 4-bit samples a byte.
wave_data:
        times 8 db 0xFF                 ; 1: square
        times 8 db 0x00
        db 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE   ; 2: triangle
        db 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01
        db 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE   ; 3: saw
        db 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE
        times 16 db 0x88                ; 4: (noise)

        cartridge_end 1, 0x10, 0, 0
