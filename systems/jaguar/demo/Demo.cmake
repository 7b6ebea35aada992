# The bundled demo (<build>/games/vantile-demo.jag, target vantile_jaguar_demo): 68000
# code with the DSP's tune and the GPU's rectangle (built by jrisc-as) included. Tests see it as JAGUAR_DEMO.
set(JAGUAR_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.jag)
set(jaguar_demo_dir ${CMAKE_CURRENT_BINARY_DIR}/demo)
add_custom_command(OUTPUT ${JAGUAR_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${jaguar_demo_dir} ${PROJECT_BINARY_DIR}/games
  COMMAND jrisc-as --dsp ${CMAKE_CURRENT_SOURCE_DIR}/demo/tune.s -o ${jaguar_demo_dir}/tune.bin
  COMMAND jrisc-as ${CMAKE_CURRENT_SOURCE_DIR}/demo/rect.s -o ${jaguar_demo_dir}/rect.bin
  COMMAND ${VANTILE_M68K_AS} -m68000 -I${jaguar_demo_dir} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s -o ${jaguar_demo_dir}/demo.o
  COMMAND ${VANTILE_M68K_LD} -e start -Ttext=0x800000 --oformat=binary ${jaguar_demo_dir}/demo.o -o ${JAGUAR_DEMO}
  DEPENDS jrisc-as ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/tune.s
          ${CMAKE_CURRENT_SOURCE_DIR}/demo/rect.s
  COMMENT "Assembling the Jaguar demo"
  VERBATIM)
add_custom_target(vantile_jaguar_demo ALL DEPENDS ${JAGUAR_DEMO})
if(TARGET vantile_jaguar_tests)
  add_dependencies(vantile_jaguar_tests vantile_jaguar_demo)
  target_compile_definitions(vantile_jaguar_tests PRIVATE JAGUAR_DEMO="${JAGUAR_DEMO}")
endif()
