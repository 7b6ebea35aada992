# The SG-1000 test program, assembled at build time and padded to a 32 KiB cartridge
# (<build>/games/vantile-test.sg): target vantile_sg1000_demo. Tests see the path as
# VANTILE_SG1000_DEMO.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the SG-1000 test program: run tools/install-deps.sh")
endif()

set(VANTILE_SG1000_DEMO ${PROJECT_BINARY_DIR}/games/vantile-test.sg)
add_custom_command(
  OUTPUT ${VANTILE_SG1000_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_Z80ASM} -o ${VANTILE_SG1000_DEMO} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm
  COMMENT "Assembling the SG-1000 test program"
  VERBATIM)
add_custom_target(vantile_sg1000_demo ALL DEPENDS ${VANTILE_SG1000_DEMO})

if(TARGET vantile_sg1000_tests)
  add_dependencies(vantile_sg1000_tests vantile_sg1000_demo)
  target_compile_definitions(vantile_sg1000_tests PRIVATE VANTILE_SG1000_DEMO="${VANTILE_SG1000_DEMO}")
endif()

# The state fuzz program seeds its corpus with saves of the demo too.
if(TARGET fuzz_SG1000StateFuzz)
  add_dependencies(fuzz_SG1000StateFuzz vantile_sg1000_demo)
  target_compile_definitions(fuzz_SG1000StateFuzz PRIVATE VANTILE_SG1000_DEMO="${VANTILE_SG1000_DEMO}")
endif()
