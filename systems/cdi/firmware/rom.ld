/* The stand-in system ROM: the text section placed at `base`. */
SECTIONS
{
  . = base;
  .text : { *(.text) *(.data) *(.rodata) }
  /DISCARD/ : { *(.bss) *(.comment) *(.note*) }
}
