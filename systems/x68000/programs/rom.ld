/* A ROM image of the stand-in firmware: the text section placed at `base`. */
SECTIONS
{
  . = base;
  .text : { *(.text) *(.data) *(.rodata) }
  /DISCARD/ : { *(.bss) *(.comment) *(.note*) }
}
