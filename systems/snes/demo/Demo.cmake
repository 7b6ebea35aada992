# The bundled demo program, assembled at build time into a LoROM image
# (<build>/games/vantile-demo.sfc): target vantile_snes_demo. Tests see its path as
# VANTILE_SNES_DEMO.
set(VANTILE_SNES_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.sfc)
set(VANTILE_SNES_DEMO_FILE ${VANTILE_SNES_DEMO} CACHE INTERNAL "The built SNES demo program")
set(snes_demo_object ${CMAKE_CURRENT_BINARY_DIR}/demo/demo.o)
add_custom_command(
  OUTPUT ${VANTILE_SNES_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/demo ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_CA65} --cpu 65816 ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s -o ${snes_demo_object}
  COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.cfg ${snes_demo_object} -o ${VANTILE_SNES_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.cfg
  COMMENT "Assembling the SNES demo program"
  VERBATIM)
add_custom_target(vantile_snes_demo ALL DEPENDS ${VANTILE_SNES_DEMO})
if(TARGET vantile_snes_tests)
  add_dependencies(vantile_snes_tests vantile_snes_demo)
  target_compile_definitions(vantile_snes_tests PRIVATE VANTILE_SNES_DEMO="${VANTILE_SNES_DEMO}")
endif()
