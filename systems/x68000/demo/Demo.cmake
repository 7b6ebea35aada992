# The bundled demo disk, built at build time into <build>/games/vantile-demo.xdf: the
# boot sector holds the demo program (demo/demoboot.s, linked at 0x2000), the rest of
# the 1.2 MB image is zero. Target vantile_x68000_demo; tests see it as VANTILE_X68K_DEMO.
set(VANTILE_X68K_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.xdf)
set(VANTILE_X68K_DEMO_FILE ${VANTILE_X68K_DEMO} CACHE INTERNAL "The built X68000 demo disk")
set(x68k_demo_dir ${CMAKE_CURRENT_BINARY_DIR}/demo)
add_custom_command(
  OUTPUT ${VANTILE_X68K_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${x68k_demo_dir} ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_M68K_AS} -m68000 -I ${CMAKE_CURRENT_SOURCE_DIR}/programs ${CMAKE_CURRENT_SOURCE_DIR}/demo/demoboot.s
          -o ${x68k_demo_dir}/demoboot.o
  COMMAND ${VANTILE_M68K_LD} -T ${CMAKE_CURRENT_SOURCE_DIR}/programs/rom.ld --defsym=base=0x2000
          ${x68k_demo_dir}/demoboot.o -o ${x68k_demo_dir}/demoboot.elf
  COMMAND ${VANTILE_M68K_OBJCOPY} -O binary --gap-fill=0 --pad-to=0x136000 ${x68k_demo_dir}/demoboot.elf ${VANTILE_X68K_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demoboot.s ${CMAKE_CURRENT_SOURCE_DIR}/programs/demo.s
          ${CMAKE_CURRENT_SOURCE_DIR}/programs/screen.s ${CMAKE_CURRENT_SOURCE_DIR}/programs/x68k.inc
  COMMENT "Assembling the X68000 demo disk"
  VERBATIM)
add_custom_target(vantile_x68000_demo ALL DEPENDS ${VANTILE_X68K_DEMO})

if(TARGET vantile_x68000_tests)
  add_dependencies(vantile_x68000_tests vantile_x68000_demo)
  target_compile_definitions(vantile_x68000_tests PRIVATE VANTILE_X68K_DEMO="${VANTILE_X68K_DEMO}")
endif()
