; Track 34 of a test disk for DOS: "OS", then code at $2602 that counts its starts at
; $0154, leaves "D" at $0155 and stays.
        org $2600
        fcc "OS"
boot    inc $0154
        lda #'D'
        sta $0155
stay    bra stay
