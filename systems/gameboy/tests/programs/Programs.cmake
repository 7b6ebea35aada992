# The project's own Game Boy test programs (sm83 assembly in tests/programs/),
# assembled at build time for the tests only; never installed. Target
# vantile_gameboy_programs; tests see the output folder as VANTILE_GB_PROGRAMS. Each
# program ends on LD B,B with its results in work RAM.
set(gb_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(gb_programs_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(gb_programs_outputs)
# Programs for the Color model get its header flag; pcm and pcmfast share pcmcore.s.
set(gb_programs_colour pcm pcmfast)
foreach(program battery boot halt lcdon oamrow oamsweep pcm pcmfast stat)
  set(flags -Z -yN)
  if(program STREQUAL "battery")
    list(APPEND flags -yt 0x03 -ya 1)  # MBC1, RAM and battery; one 8 KB RAM bank
  endif()
  if(program IN_LIST gb_programs_colour)
    list(APPEND flags -yc)
  endif()
  add_custom_command(
    OUTPUT ${gb_programs_out}/${program}.gb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gb_programs_out}
    COMMAND ${VANTILE_SDASGB} -plosgff -I${gb_programs_src} -o ${gb_programs_out}/${program}.rel ${gb_programs_src}/${program}.s
    COMMAND ${VANTILE_SDLDGB} -n -i ${gb_programs_out}/${program}.ihx ${gb_programs_out}/${program}.rel
    COMMAND ${VANTILE_MAKEBIN} ${flags} ${gb_programs_out}/${program}.ihx ${gb_programs_out}/${program}.gb
    DEPENDS ${gb_programs_src}/${program}.s ${gb_programs_src}/pcmcore.s
    COMMENT "Assembling the Game Boy test program ${program}"
    VERBATIM)
  list(APPEND gb_programs_outputs ${gb_programs_out}/${program}.gb)
endforeach()
add_custom_target(vantile_gameboy_programs ALL DEPENDS ${gb_programs_outputs})
set(VANTILE_GB_PROGRAMS_DIR ${gb_programs_out} CACHE INTERNAL "The Game Boy test programs' folder")

if(TARGET vantile_gameboy_tests)
  add_dependencies(vantile_gameboy_tests vantile_gameboy_programs)
  target_compile_definitions(vantile_gameboy_tests PRIVATE VANTILE_GB_PROGRAMS="${gb_programs_out}")
endif()
