# The bundled 2600 demo, assembled at build time with dasm into
# <build>/games/vantile-demo.a26: target vantile_atari2600_demo. Tests see its path as
# VANTILE_A2600_DEMO.
find_program(VANTILE_DASM dasm)
if(NOT VANTILE_DASM)
  message(FATAL_ERROR "dasm (Debian package dasm) builds the 2600 demo: run tools/install-deps.sh")
endif()

set(VANTILE_A2600_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.a26)
set(VANTILE_A2600_DEMO_FILE ${VANTILE_A2600_DEMO} CACHE INTERNAL "The built 2600 demo program")
add_custom_command(
  OUTPUT ${VANTILE_A2600_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_DASM} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm -f3 -o${VANTILE_A2600_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm
  COMMENT "Assembling the 2600 demo program"
  VERBATIM)
add_custom_target(vantile_atari2600_demo ALL DEPENDS ${VANTILE_A2600_DEMO})

if(TARGET vantile_atari2600_tests)
  add_dependencies(vantile_atari2600_tests vantile_atari2600_demo)
  target_compile_definitions(vantile_atari2600_tests PRIVATE VANTILE_A2600_DEMO="${VANTILE_A2600_DEMO}")
endif()
