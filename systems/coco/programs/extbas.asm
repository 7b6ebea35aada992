; The project's stand-in for Extended Color BASIC: only its mark, "EX" at $8000, by
; which the stand-in Color BASIC knows it is there (graphics pages, PCLEAR).
        org $8000
        fcc "EX"
        fcc "VANTILE EXTENDED STAND-IN"
        fcb 0
