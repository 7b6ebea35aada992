; The first adapter of the card in slot 4.
BASE = $C400
        .include "mb_regs.inc"
