; A BASIC of our own for the VIC-20 that knows three commands: RUN jumps to the SYS
; address in the first line of the program at TXTTAB, SYS n jumps to n, LOAD reads the
; next program from tape. Lines come from the keyboard buffer through GETIN; while it
; waits for one, BLINK and KEYCOUNT are 0.
.include "basicloop.s"
.include "basicrun.s"
banner:
        .byte "** VANTILE VIC-20 **", $0D, " STAND-IN BASIC", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
loadingText:
        .byte "LOADING", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
