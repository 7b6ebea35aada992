# The project's own C64 ROMs, assembled with ca65 at build time into
# <build>/firmware/c64/ (usable as a BIOS folder for vantile-run --bios), and the test
# programs. The stand-ins serve the tests and the demo only; games need the user's ROMs.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the C64 programs: run tools/install-deps.sh")
endif()

set(c64_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(c64_programs ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(c64_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_C64_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/c64)
set(VANTILE_C64_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)

function(vantile_c64_assemble dir source config output)
  get_filename_component(base ${source} NAME_WE)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${c64_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${VANTILE_CA65} -I ${c64_src} -I ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware -o ${c64_obj}/${base}.o ${dir}/${source}
    COMMAND ${VANTILE_LD65} -C ${dir}/${config} -o ${output} ${c64_obj}/${base}.o
    DEPENDS ${dir}/${source} ${dir}/${config} ${c64_src}/system.inc
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicwords.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicloop.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/getin.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/irqentry.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/tapebyte.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/tapeblock.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/screen.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/chrout.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicrun.s
    COMMENT "Assembling the C64 program ${source}"
    VERBATIM)
endfunction()

vantile_c64_assemble(${c64_src} kernal.s kernal.cfg ${VANTILE_C64_FIRMWARE}/c64_kernal.bin)
vantile_c64_assemble(${c64_src} basic.s basic.cfg ${VANTILE_C64_FIRMWARE}/c64_basic.bin)
vantile_c64_assemble(${c64_src} chargen.s chargen.cfg ${VANTILE_C64_FIRMWARE}/c64_chargen.bin)
vantile_c64_assemble(${c64_programs} autostart.s prg.cfg ${VANTILE_C64_PROGRAMS}/autostart.prg)
vantile_c64_assemble(${c64_programs} chiptiming.s prg.cfg ${VANTILE_C64_PROGRAMS}/chiptiming.prg)
vantile_c64_assemble(${c64_programs} borderopen.s prg.cfg ${VANTILE_C64_PROGRAMS}/borderopen.prg)
vantile_c64_assemble(${c64_programs} rastercycle.s prg.cfg ${VANTILE_C64_PROGRAMS}/rastercycle.prg)
set(VANTILE_C64_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.prg)
vantile_c64_assemble(${CMAKE_CURRENT_SOURCE_DIR}/demo demo.s prg.cfg ${VANTILE_C64_DEMO})

add_custom_target(vantile_c64_programs ALL DEPENDS
  ${VANTILE_C64_FIRMWARE}/c64_kernal.bin ${VANTILE_C64_FIRMWARE}/c64_basic.bin
  ${VANTILE_C64_FIRMWARE}/c64_chargen.bin ${VANTILE_C64_PROGRAMS}/autostart.prg
  ${VANTILE_C64_PROGRAMS}/chiptiming.prg ${VANTILE_C64_PROGRAMS}/borderopen.prg
  ${VANTILE_C64_PROGRAMS}/rastercycle.prg ${VANTILE_C64_DEMO})
# The name the app's demo library looks for.
add_custom_target(vantile_c64_demo)
add_dependencies(vantile_c64_demo vantile_c64_programs)
