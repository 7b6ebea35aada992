# The bundled demo cartridge (<build>/games/vantile-demo.vb, target vantile_virtualboy_demo),
# written at build time by a host program on the tests' V810 encoder. Tests see it as
# VANTILE_VB_DEMO.
add_executable(vantile_vb_make_demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/MakeDemo.cpp)
target_include_directories(vantile_vb_make_demo PRIVATE ${PROJECT_SOURCE_DIR})
set(VANTILE_VB_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.vb)
add_custom_command(
  OUTPUT ${VANTILE_VB_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND vantile_vb_make_demo ${VANTILE_VB_DEMO}
  DEPENDS vantile_vb_make_demo
  VERBATIM)
add_custom_target(vantile_virtualboy_demo ALL DEPENDS ${VANTILE_VB_DEMO})
if(TARGET vantile_virtualboy_tests)
  add_dependencies(vantile_virtualboy_tests vantile_virtualboy_demo)
  target_compile_definitions(vantile_virtualboy_tests PRIVATE VANTILE_VB_DEMO="${VANTILE_VB_DEMO}")
endif()
