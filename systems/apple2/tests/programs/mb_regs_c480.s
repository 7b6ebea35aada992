; The second adapter of the card in slot 4.
BASE = $C480
        .include "mb_regs.inc"
