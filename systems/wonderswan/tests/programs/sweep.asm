; Channel 3's sweep read back mid-line. With bit 1 of the sound test register the sweep
; steps on every processor cycle, so the frequency read back counts the cycles since it
; was written: 16 from an OUT over one DAA (10 cycles) to the IN, 266 over 26, as on
; the console. A write to 0x8D starts the sweep's count again, and with the test bit
; clear the frequency moves only once in 8192 cycles, whenever it is read.
%include "ws.inc"

start:  setup
        mov al, 1                       ; step +1, every cycle (time 0)
        out 0x8C, al
        xor al, al
        out 0x8D, al
        mov al, 0x44                    ; channel 3 on, sweep on
        out 0x90, al
        mov al, 0x02                    ; the sound test bit
        out 0x95, al

        xor ax, ax
        out 0x84, ax
        daa
        in ax, 0x84
        expect ax, 16, 1

        xor ax, ax
        out 0x84, ax
        times 26 daa
        in ax, 0x84
        expect ax, 266, 2

        ; Without the test bit: a write to 0x8D starts the 8192-cycle count again, so
        ; rewriting it every few hundred cycles keeps the frequency still.
        xor al, al
        out 0x95, al
        mov ax, 0x6C0
        out 0x84, ax
        mov cx, 200
.hold:  xor al, al
        out 0x8D, al
        times 20 daa
        loop .hold
        in ax, 0x84
        expect ax, 0x6C0, 3

        ; Left alone for a step's time (8192 cycles: 41 runs of 20 DAAs and a LOOP are
        ; more, and less than two steps), it moves once.
        xor al, al
        out 0x8D, al
        mov cx, 41
.wait:  times 20 daa
        loop .wait
        in ax, 0x84
        expect ax, 0x6C1, 4
        jmp pass

        verdicts
        cartridge_end 0, 0, 0, 0
