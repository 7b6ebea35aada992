# The project's own ColecoVision test BIOS and test cartridges (plain, MegaCart, Super
# Game Module), assembled at build time for the tests only; never installed. Target
# vantile_colecovision_programs; tests see the folder as VANTILE_COLECO_PROGRAMS.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the ColecoVision test programs: run tools/install-deps.sh")
endif()

set(coleco_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(coleco_out ${CMAKE_CURRENT_BINARY_DIR}/testbios)
set(coleco_outputs)
foreach(program bios normal megacart sgm)
  add_custom_command(
    OUTPUT ${coleco_out}/${program}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${coleco_out}
    COMMAND ${VANTILE_Z80ASM} -I ${coleco_src} -o ${coleco_out}/${program}.bin ${coleco_src}/${program}.asm
    DEPENDS ${coleco_src}/${program}.asm ${coleco_src}/game.asm
    COMMENT "Assembling the ColecoVision test program ${program}"
    VERBATIM)
  list(APPEND coleco_outputs ${coleco_out}/${program}.bin)
endforeach()
add_custom_target(vantile_colecovision_programs ALL DEPENDS ${coleco_outputs})

if(TARGET vantile_colecovision_tests)
  add_dependencies(vantile_colecovision_tests vantile_colecovision_programs)
  target_compile_definitions(vantile_colecovision_tests PRIVATE VANTILE_COLECO_PROGRAMS="${coleco_out}")
endif()
