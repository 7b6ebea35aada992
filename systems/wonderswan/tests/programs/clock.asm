; The cartridge clock: a date and time written and read back in 24-hour mode, then
; 12-hour mode set through the configuration and a time written and read in it. The
; test fixes the clock's time base, so the clock stands still.
%include "ws.inc"

%macro data_out 1
        mov al, %1
        out 0xCB, al
%endmacro
%macro command 1
        mov al, %1
        out 0xCA, al
%endmacro
%macro read_expect 2
        in al, 0xCB
        expect al, %1, %2
%endmacro

start:  setup
        data_out 0x00                   ; the year goes before the command
        command 0x14
        in al, 0xCA
        expect al, 0x94, 1
        data_out 0x01
        data_out 0x02
        data_out 0x03                   ; weekday: ignored
        data_out 0x12
        data_out 0x34
        data_out 0x56
        in al, 0xCA
        expect al, 0x84, 2
        command 0x15
        read_expect 0x00, 3
        read_expect 0x01, 4
        read_expect 0x02, 5
        read_expect 0x00, 6             ; 2000-01-02 was a Sunday
        read_expect 0x92, 7             ; 12 o'clock, afternoon bit
        read_expect 0x34, 8
        read_expect 0x56, 9
        in al, 0xCA
        expect al, 0x85, 10

        data_out 0x00                   ; 12-hour mode
        command 0x12
        in al, 0xCA
        expect al, 0x82, 11
        command 0x13
        read_expect 0x00, 12
        data_out 0x82                   ; 2 in the afternoon
        command 0x16
        data_out 0x15
        data_out 0x00
        command 0x17
        read_expect 0x82, 13
        read_expect 0x15, 14
        read_expect 0x00, 15
        command 0x15
        read_expect 0x00, 16
        read_expect 0x01, 17
        read_expect 0x02, 18
        jmp pass
        verdicts
        cartridge_end 0, 0, 0, 1
