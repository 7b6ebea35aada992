; The stand-in ROMs' own variables, in the 256 bytes below the system variables
; (0x5B00), and the stack they run on.

LASTK:    equ 0x5B00    ; the key state of the last new key
KSTATE:   equ 0x5B01    ; the key state the last scan saw
FLAGS:    equ 0x5B02    ; bit 5: a new key waits in LASTK
MODE:     equ 0x5B03    ; editor cursor: 0 keyword, 1 letters, 2 extended
LLEN:     equ 0x5B04    ; bytes in the line buffer
WANTCODE: equ 0x5B05    ; LOAD wants: 0 a program, 1 bytes, 2 either
LDFAIL:   equ 0x5B06    ; 1 when the loader stopped on BREAK
LDFLAG:   equ 0x5B07    ; the flag byte the loader expects
LDMODE:   equ 0x5B08    ; 1 load, 0 verify
LDSTART:  equ 0x5B09    ; the EAR level (0x40 high) when the loader began
SAVEC:    equ 0x5B0A    ; C when the loader began
LASTB:    equ 0x5B0B    ; the last byte the loader took
BORDCR:   equ 0x5B0C    ; border colour times 8
FRAMES:   equ 0x5B10    ; frames counted by the interrupt (16 bits)
LBUF:     equ 0x5B20    ; the line being typed (30 bytes)
HEADER:   equ 0x5B40    ; a tape header (17 bytes)

STACKTOP: equ 0xFF58    ; the machine stack grows down from here
PROG:     equ 0x5CCB    ; where a program file loads

; A key state: bits 0-5 the key position (row x 8 + bit; 63 none) of a key other
; than the shifts, bit 6 CAPS SHIFT, bit 7 SYMBOL SHIFT.
NOKEY:    equ 0x3F
EXTKEY:   equ 0xFF      ; both shifts alone: extended mode
ENTERKEY: equ 48
