; A BASIC of our own for the PET that knows three commands: RUN jumps to the SYS address
; in the first line of the program at TXTTAB, SYS n jumps to n, LOAD reads the next
; program from tape. Lines come from the keyboard buffer through GETIN.
.ifdef BASIC4
.segment "LOW"          ; BASIC 4 fills $B000-$BFFF as well
        .byte "VANTILE BASIC 4"
.endif
.include "basicloop.s"
.include "basicrun.s"
banner:
        .byte "*** VANTILE PET STAND-IN BASIC ***", $0D, $0D, 0
readyText:
        .byte "READY.", $0D, 0
loadingText:
        .byte "LOADING", $0D, 0
syntaxText:
        .byte "?SYNTAX  ERROR", $0D, 0
