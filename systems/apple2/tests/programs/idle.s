; Waits for ever: a machine whose cards the test drives from outside.
        .org $0300
idle:   jmp idle
