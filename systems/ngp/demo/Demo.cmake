# The bundled demo cartridge (<build>/games/vantile-demo.ngc, target vantile_ngp_demo): the
# Z80 sound driver assembled with z80asm, the main program assembled by MakeDemo with the
# TLCS-900/H encoder of the processor's tests. Tests and fuzz programs see the path as
# VANTILE_NGP_DEMO. The main processor's test programs are assembled inside the tests with
# the same encoder.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Neo Geo Pocket demo: run tools/install-deps.sh")
endif()

add_executable(vantile_ngp_makedemo demo/MakeDemo.cpp)
target_include_directories(vantile_ngp_makedemo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vantile_ngp_makedemo PRIVATE vantile_tlcs900)

set(sound ${CMAKE_CURRENT_BINARY_DIR}/demo-sound.bin)
set(VANTILE_NGP_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.ngc)
add_custom_command(
  OUTPUT ${sound}
  COMMAND ${VANTILE_Z80ASM} -o ${sound} ${CMAKE_CURRENT_SOURCE_DIR}/demo/sound.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/sound.asm
  COMMENT "Assembling the Neo Geo Pocket demo's sound driver"
  VERBATIM)
add_custom_command(
  OUTPUT ${VANTILE_NGP_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND vantile_ngp_makedemo ${sound} ${VANTILE_NGP_DEMO}
  DEPENDS vantile_ngp_makedemo ${sound}
  COMMENT "Building the Neo Geo Pocket demo cartridge"
  VERBATIM)

# The Z80 test programs of tests/programs/*.asm, seen by the tests as VANTILE_NGP_PROGRAMS.
set(VANTILE_NGP_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(programs ${VANTILE_NGP_DEMO})
file(GLOB program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.asm)
foreach(source ${program_sources})
  get_filename_component(base ${source} NAME_WE)
  set(output ${VANTILE_NGP_PROGRAMS}/${base}.bin)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTILE_NGP_PROGRAMS}
    COMMAND ${VANTILE_Z80ASM} -o ${output} ${source}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND programs ${output})
endforeach()
add_custom_target(vantile_ngp_demo ALL DEPENDS ${programs})

foreach(target vantile_ngp_tests fuzz_NGPStateFuzz fuzz_NGPCoreFuzz fuzz_NGPBatteryFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_ngp_demo)
    target_compile_definitions(${target} PRIVATE VANTILE_NGP_DEMO="${VANTILE_NGP_DEMO}"
                               VANTILE_NGP_PROGRAMS="${VANTILE_NGP_PROGRAMS}")
  endif()
endforeach()
