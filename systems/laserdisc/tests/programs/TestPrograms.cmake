# The project's own board program for the laserdisc tests and bench, assembled at build
# time; tests see it as VANTILE_LASERDISC_BOARD and the checked-in discs under
# VANTILE_LASERDISC_MEDIA.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the laserdisc test program: run tools/install-deps.sh")
endif()
set(ld_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(ld_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_LASERDISC_BOARD ${ld_out}/board.bin CACHE INTERNAL "The laserdisc test board program")
set(VANTILE_LASERDISC_MEDIA ${CMAKE_CURRENT_SOURCE_DIR}/tests/media CACHE INTERNAL "The laserdisc test discs")
add_custom_command(
  OUTPUT ${ld_out}/board.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ld_out}
  COMMAND ${VANTILE_Z80ASM} -o ${ld_out}/board.bin ${ld_src}/board.asm
  DEPENDS ${ld_src}/board.asm
  COMMENT "Assembling the laserdisc test board program"
  VERBATIM)
add_custom_target(vantile_laserdisc_programs ALL DEPENDS ${ld_out}/board.bin)
foreach(target vantile_laserdisc_tests fuzz_LaserdiscStateFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_laserdisc_programs)
    target_compile_definitions(${target} PRIVATE VANTILE_LASERDISC_BOARD="${VANTILE_LASERDISC_BOARD}"
                               VANTILE_LASERDISC_MEDIA="${VANTILE_LASERDISC_MEDIA}")
  endif()
endforeach()
