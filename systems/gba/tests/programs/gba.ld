/* Cartridge programs: everything in ROM from 0x08000000, header first. */
OUTPUT_ARCH(arm)
ENTRY(_start)
SECTIONS {
  . = 0x08000000;
  .text : { KEEP(*(.header)) *(.text*) *(.rodata*) *(.data*) }
  /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
