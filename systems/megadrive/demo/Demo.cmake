# The bundled demo game, assembled at build time into <build>/games/vantile-demo.md:
# target vantile_megadrive_demo. The Z80 sound driver is assembled first and included
# by the 68000 program. Tests see the game's path as VANTILE_MD_DEMO.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Mega Drive demo's sound driver: run tools/install-deps.sh")
endif()

set(VANTILE_MD_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.md)
set(VANTILE_MD_DEMO_FILE ${VANTILE_MD_DEMO} CACHE INTERNAL "The built Mega Drive demo")
set(md_demo_dir ${CMAKE_CURRENT_BINARY_DIR}/demo)
add_custom_command(
  OUTPUT ${VANTILE_MD_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${md_demo_dir} ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_Z80ASM} ${CMAKE_CURRENT_SOURCE_DIR}/demo/driver.z80 -o ${md_demo_dir}/driver.bin
  COMMAND ${VANTILE_M68K_AS} -m68000 -I ${md_demo_dir} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s -o ${md_demo_dir}/demo.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${md_demo_dir}/demo.o -o ${VANTILE_MD_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/driver.z80
  COMMENT "Assembling the Mega Drive demo"
  VERBATIM)
add_custom_target(vantile_megadrive_demo ALL DEPENDS ${VANTILE_MD_DEMO})

if(TARGET vantile_megadrive_tests)
  add_dependencies(vantile_megadrive_tests vantile_megadrive_demo)
  target_compile_definitions(vantile_megadrive_tests PRIVATE VANTILE_MD_DEMO="${VANTILE_MD_DEMO}")
endif()

# The state fuzz program seeds its corpus with saves of the demo.
if(TARGET fuzz_MegaDriveStateFuzz)
  add_dependencies(fuzz_MegaDriveStateFuzz vantile_megadrive_demo)
  target_compile_definitions(fuzz_MegaDriveStateFuzz PRIVATE VANTILE_MD_DEMO="${VANTILE_MD_DEMO}")
endif()
