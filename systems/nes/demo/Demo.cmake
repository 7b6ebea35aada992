# The bundled demo program, assembled at build time into an iNES file
# (<build>/games/vantile-demo.nes): target vantile_nes_demo. Tests see its path as
# VANTILE_NES_DEMO.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the NES demo: run tools/install-deps.sh")
endif()

set(VANTILE_NES_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.nes)
set(VANTILE_NES_DEMO_FILE ${VANTILE_NES_DEMO} CACHE INTERNAL "The built NES demo program")
set(demo_object ${CMAKE_CURRENT_BINARY_DIR}/demo/demo.o)
add_custom_command(
  OUTPUT ${VANTILE_NES_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/demo ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_CA65} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s -o ${demo_object}
  COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.cfg ${demo_object} -o ${VANTILE_NES_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.cfg
  COMMENT "Assembling the NES demo program"
  VERBATIM)
add_custom_target(vantile_nes_demo ALL DEPENDS ${VANTILE_NES_DEMO})

if(TARGET vantile_nes_tests)
  add_dependencies(vantile_nes_tests vantile_nes_demo)
  target_compile_definitions(vantile_nes_tests PRIVATE VANTILE_NES_DEMO="${VANTILE_NES_DEMO}")
endif()

# The state fuzz program seeds its corpus with saves of the demo.
if(TARGET fuzz_NESStateFuzz)
  add_dependencies(fuzz_NESStateFuzz vantile_nes_demo)
  target_compile_definitions(fuzz_NESStateFuzz PRIVATE VANTILE_NES_DEMO="${VANTILE_NES_DEMO}")
endif()
