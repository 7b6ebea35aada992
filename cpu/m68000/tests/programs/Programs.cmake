# The 68000 test programs, assembled at build time into flat images loaded at address
# 0 (target vantile_m68000_programs). Tests see the self-checking program's path as
# VANTILE_M68000_SELFTEST.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the 68000 test programs: run tools/install-deps.sh")
endif()

set(m68k_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_M68000_SELFTEST ${m68k_dir}/selftest.bin)
add_custom_command(
  OUTPUT ${VANTILE_M68000_SELFTEST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${m68k_dir}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/selftest.s -o ${m68k_dir}/selftest.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${m68k_dir}/selftest.o -o ${VANTILE_M68000_SELFTEST}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/selftest.s
  COMMENT "Assembling the 68000 self-checking program"
  VERBATIM)
add_custom_target(vantile_m68000_programs ALL DEPENDS ${VANTILE_M68000_SELFTEST})

if(TARGET vantile_m68000_tests)
  add_dependencies(vantile_m68000_tests vantile_m68000_programs)
  target_compile_definitions(vantile_m68000_tests PRIVATE VANTILE_M68000_SELFTEST="${VANTILE_M68000_SELFTEST}")
endif()
