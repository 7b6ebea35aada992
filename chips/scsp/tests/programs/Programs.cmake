# The sound program the SCSP tests run on the 68000, assembled at build time into a
# flat image loaded at sound-RAM address 0. Tests see its path as VANTILE_SCSP_SOUNDCPU.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the SCSP test program: run tools/install-deps.sh")
endif()

set(scsp_prog_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_SCSP_SOUNDCPU ${scsp_prog_dir}/soundcpu.bin)
add_custom_command(
  OUTPUT ${VANTILE_SCSP_SOUNDCPU}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${scsp_prog_dir}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/soundcpu.s -o ${scsp_prog_dir}/soundcpu.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${scsp_prog_dir}/soundcpu.o -o ${VANTILE_SCSP_SOUNDCPU}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/soundcpu.s
  COMMENT "Assembling the SCSP sound program"
  VERBATIM)
add_custom_target(vantile_scsp_programs ALL DEPENDS ${VANTILE_SCSP_SOUNDCPU})

if(TARGET vantile_scsp_tests)
  add_dependencies(vantile_scsp_tests vantile_scsp_programs)
  target_compile_definitions(vantile_scsp_tests PRIVATE VANTILE_SCSP_SOUNDCPU="${VANTILE_SCSP_SOUNDCPU}")
endif()
