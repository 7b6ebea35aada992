# The bundled demo cartridge (<build>/games/vantile-demo.wsc, target vantile_wonderswan_demo)
# and the test programs of tests/programs/*.asm, assembled at build time with nasm. Tests
# see the demo as VANTILE_WS_DEMO and the programs' folder as VANTILE_WS_PROGRAMS.
find_program(VANTILE_NASM nasm)
if(NOT VANTILE_NASM)
  message(FATAL_ERROR "nasm (Debian package nasm) builds the WonderSwan demo: run tools/install-deps.sh")
endif()

function(vantile_ws_program source output)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${VANTILE_NASM} -f bin -I ${CMAKE_CURRENT_SOURCE_DIR}/demo/ -o ${output} ${source}
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/demo/ws.inc
    VERBATIM)
endfunction()

set(VANTILE_WS_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.wsc)
set(VANTILE_WS_DEMO_FILE ${VANTILE_WS_DEMO} CACHE INTERNAL "The built WonderSwan Color demo program")
vantile_ws_program(${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm ${VANTILE_WS_DEMO})
set(programs ${VANTILE_WS_DEMO})

set(VANTILE_WS_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(GLOB program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.asm)
foreach(source ${program_sources})
  get_filename_component(base ${source} NAME_WE)
  set(output ${VANTILE_WS_PROGRAMS}/${base}.ws)
  vantile_ws_program(${source} ${output})
  list(APPEND programs ${output})
endforeach()
add_custom_target(vantile_wonderswan_demo ALL DEPENDS ${programs})

foreach(target vantile_wonderswan_tests fuzz_WSStateFuzz fuzz_WSCoreFuzz fuzz_WSBatteryFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_wonderswan_demo)
    target_compile_definitions(${target} PRIVATE VANTILE_WS_DEMO="${VANTILE_WS_DEMO}"
                               VANTILE_WS_PROGRAMS="${VANTILE_WS_PROGRAMS}")
  endif()
endforeach()
