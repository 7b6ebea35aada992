# The bundled demo (<build>/games/vantile-demo.o, target vantile_lynx_demo): a "BS93" RAM
# program assembled with cc65. Tests see it as VANTILE_LYNX_DEMO.
set(VANTILE_LYNX_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.o)
if(VANTILE_CL65)
  add_custom_command(
    OUTPUT ${VANTILE_LYNX_DEMO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
    COMMAND ${VANTILE_CL65} -t lynx -C lynx-bll.cfg -o ${VANTILE_LYNX_DEMO} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/lynx.inc
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(vantile_lynx_demo ALL DEPENDS ${VANTILE_LYNX_DEMO})
  if(TARGET vantile_lynx_tests)
    add_dependencies(vantile_lynx_tests vantile_lynx_demo)
  endif()
else()
  message(WARNING "cl65 (Debian package cc65) not found: the Lynx demo and test programs are not built")
endif()
if(TARGET vantile_lynx_tests)
  target_compile_definitions(vantile_lynx_tests PRIVATE VANTILE_LYNX_DEMO="${VANTILE_LYNX_DEMO}")
endif()
