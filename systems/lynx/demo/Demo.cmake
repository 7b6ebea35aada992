# The bundled demo (<build>/games/vantile-demo.o, target vantile_lynx_demo): a "BS93" RAM
# program assembled with cc65. Tests see it as VANTILE_LYNX_DEMO.
set(VANTILE_LYNX_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.o)
if(VANTILE_CA65 AND VANTILE_LD65)
  add_custom_command(
    OUTPUT ${VANTILE_LYNX_DEMO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
    COMMAND ${VANTILE_CA65} -t lynx -o ${CMAKE_CURRENT_BINARY_DIR}/demo.obj ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s
    COMMAND ${VANTILE_LD65} -C lynx-bll.cfg -o ${VANTILE_LYNX_DEMO} ${CMAKE_CURRENT_BINARY_DIR}/demo.obj lynx.lib
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/lynx.inc
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(vantile_lynx_demo ALL DEPENDS ${VANTILE_LYNX_DEMO})
  if(TARGET vantile_lynx_tests)
    add_dependencies(vantile_lynx_tests vantile_lynx_demo)
  endif()
else()
  message(WARNING "ca65/ld65 (Debian package cc65) not found: the Lynx demo and test programs are not built")
endif()
if(TARGET vantile_lynx_tests)
  target_compile_definitions(vantile_lynx_tests PRIVATE VANTILE_LYNX_DEMO="${VANTILE_LYNX_DEMO}")
endif()
