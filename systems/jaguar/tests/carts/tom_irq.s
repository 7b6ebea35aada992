        .include "tom_report.inc"
        HEADER
start:  lea 0x4000, %sp
        BEGIN
        FINISH
        ROUTINES
