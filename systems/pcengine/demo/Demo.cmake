# The bundled demo HuCard (<build>/games/vantile-demo.pce, target vantile_pcengine_demo)
# and the test programs of tests/programs/*.s, assembled at build time with ca65 for
# the HuC6280. Tests see the demo as VANTILE_PCE_DEMO and the programs' folder as
# VANTILE_PCE_PROGRAMS.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the PC Engine demo: run tools/install-deps.sh")
endif()

function(vantile_pce_program source config output)
  get_filename_component(base ${source} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/pceobj/${base}.o)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/pceobj ${outdir}
    COMMAND ${VANTILE_CA65} --cpu huc6280 -I ${CMAKE_CURRENT_SOURCE_DIR}/demo ${source} -o ${object}
    COMMAND ${VANTILE_LD65} -C ${config} ${object} -o ${output}
    DEPENDS ${source} ${config} ${CMAKE_CURRENT_SOURCE_DIR}/demo/pce.inc
    VERBATIM)
endfunction()

set(VANTILE_PCE_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.pce)
set(VANTILE_PCE_DEMO_FILE ${VANTILE_PCE_DEMO} CACHE INTERNAL "The built PC Engine demo program")
vantile_pce_program(${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/hucard.cfg
                    ${VANTILE_PCE_DEMO})
set(programs ${VANTILE_PCE_DEMO})

set(VANTILE_PCE_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(GLOB program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.s)
foreach(source ${program_sources})
  get_filename_component(base ${source} NAME_WE)
  # A program whose name ends in "_sgx" is a SuperGrafx card, one ending in "_big" the
  # 2.5 MiB board; each has its own linker configuration beside it when it needs one.
  set(config ${CMAKE_CURRENT_SOURCE_DIR}/demo/hucard.cfg)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${base}.cfg)
    set(config ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${base}.cfg)
  endif()
  set(extension pce)
  if(base MATCHES "_sgx$")
    set(extension sgx)
  endif()
  set(output ${VANTILE_PCE_PROGRAMS}/${base}.${extension})
  vantile_pce_program(${source} ${config} ${output})
  list(APPEND programs ${output})
endforeach()
# The stand-in System Card and the boot program of the CD tests' disc.
vantile_pce_program(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cd/syscard.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/hucard.cfg
                    ${VANTILE_PCE_PROGRAMS}/syscard3.pce)
vantile_pce_program(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cd/boot.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cd/boot.cfg
                    ${VANTILE_PCE_PROGRAMS}/boot.bin)
list(APPEND programs ${VANTILE_PCE_PROGRAMS}/syscard3.pce ${VANTILE_PCE_PROGRAMS}/boot.bin)
add_custom_target(vantile_pcengine_demo ALL DEPENDS ${programs})

foreach(target vantile_pcengine_tests fuzz_PCEStateFuzz fuzz_HuCardFuzz bench_PCEngineBench)
  if(TARGET ${target})
    add_dependencies(${target} vantile_pcengine_demo)
    target_compile_definitions(${target} PRIVATE VANTILE_PCE_DEMO="${VANTILE_PCE_DEMO}"
                               VANTILE_PCE_PROGRAMS="${VANTILE_PCE_PROGRAMS}")
  endif()
endforeach()
