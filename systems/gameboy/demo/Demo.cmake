# The bundled demo program, compiled at build time with SDCC's SM83 port into a Game
# Boy cartridge (<build>/games/vantile-demo.gb): target vantile_gameboy_demo. Tests see
# its path as VANTILE_GB_DEMO.
find_program(VANTILE_SDCC sdcc)
find_program(VANTILE_SDASGB sdasgb)
find_program(VANTILE_MAKEBIN makebin)
find_program(VANTILE_SDLDGB sdldgb)
if(NOT VANTILE_SDCC OR NOT VANTILE_SDASGB OR NOT VANTILE_MAKEBIN OR NOT VANTILE_SDLDGB)
  message(FATAL_ERROR "sdcc, sdasgb, sdldgb and makebin (Debian package sdcc) build the Game Boy demo and test programs: run tools/install-deps.sh")
endif()

set(VANTILE_GB_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.gb)
set(VANTILE_GB_DEMO_FILE ${VANTILE_GB_DEMO} CACHE INTERNAL "The built Game Boy demo program")
set(gb_demo_src ${CMAKE_CURRENT_SOURCE_DIR}/demo)
set(gb_demo_out ${CMAKE_CURRENT_BINARY_DIR}/demo)
# MBC1 with battery RAM (type 3), 4 banks, one RAM bank, colour compatible, Super Game
# Boy flag with licensee 0x33; -yN leaves the logo area empty.
add_custom_command(
  OUTPUT ${VANTILE_GB_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gb_demo_out} ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_SDASGB} -plosgff -o ${gb_demo_out}/crt0.rel ${gb_demo_src}/crt0.s
  COMMAND ${VANTILE_SDCC} -msm83 -c ${gb_demo_src}/main.c -o ${gb_demo_out}/main.rel
  COMMAND ${VANTILE_SDCC} -msm83 -c --constseg CODE_2 --codeseg CODE_2 ${gb_demo_src}/music.c -o ${gb_demo_out}/music.rel
  COMMAND ${VANTILE_SDCC} -msm83 --no-std-crt0 --code-loc 0x200 --data-loc 0xC000 -Wl-b_CODE_2=0x24000
          ${gb_demo_out}/crt0.rel ${gb_demo_out}/main.rel ${gb_demo_out}/music.rel -o ${gb_demo_out}/demo.ihx
  COMMAND ${VANTILE_MAKEBIN} -Z -yN -yo 4 -ya 1 -yt 0x03 -ys -yl 0x33 -yc -yn VANTILE
          ${gb_demo_out}/demo.ihx ${VANTILE_GB_DEMO}
  DEPENDS ${gb_demo_src}/crt0.s ${gb_demo_src}/main.c ${gb_demo_src}/music.c ${gb_demo_src}/demo.h
  COMMENT "Compiling the Game Boy demo program"
  VERBATIM)
add_custom_target(vantile_gameboy_demo ALL DEPENDS ${VANTILE_GB_DEMO})

if(TARGET vantile_gameboy_tests)
  add_dependencies(vantile_gameboy_tests vantile_gameboy_demo)
  target_compile_definitions(vantile_gameboy_tests PRIVATE VANTILE_GB_DEMO="${VANTILE_GB_DEMO}")
endif()

# The state fuzz program seeds its corpus with saves of the demo too.
if(TARGET fuzz_GBStateFuzz)
  add_dependencies(fuzz_GBStateFuzz vantile_gameboy_demo)
  target_compile_definitions(fuzz_GBStateFuzz PRIVATE VANTILE_GB_DEMO="${VANTILE_GB_DEMO}")
endif()
