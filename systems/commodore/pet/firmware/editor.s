; The stand-in screen editor ROM holds only the screen's shape, which the stand-in
; KERNAL reads at reset: the row width, then 0 for a board without a CRTC or 1 and the
; 6545's registers R0-R13: 50 characters a line, 40 rows of 10 lines (50 Hz), 25 shown.
.segment "CODE"
.ifdef CRTC80
        .byte 80
.else
        .byte 40
.endif
.ifdef CRTC
        .byte 1
        .byte 49, 40, 41, $0F, 39, 0, 25, 32, 0, 9, 0, 0, $10, 0
.else
        .byte 0
.endif
