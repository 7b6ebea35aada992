# The project's own Plus/4 ROMs, assembled with ca65 at build time into
# <build>/firmware/plus4/ (usable as a BIOS folder for vantile-run --bios), the test
# program and the demo. The stand-ins serve the tests and the demo only; games need the
# user's ROMs. The KERNAL carries the character set the C64 stand-in draws at $D000.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the Plus/4 programs: run tools/install-deps.sh")
endif()

set(plus4_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(plus4_common ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware)
set(plus4_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_PLUS4_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/plus4)
set(VANTILE_PLUS4_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_PLUS4_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo-plus4.prg)

# source (with extra ca65 flags after the config) assembled into object, then the
# objects linked by config into output.
function(vantile_plus4_assemble source object)
  add_custom_command(
    OUTPUT ${plus4_obj}/${object}.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${plus4_obj}
    COMMAND ${VANTILE_CA65} -I ${plus4_src} -I ${plus4_common} ${ARGN} -o ${plus4_obj}/${object}.o ${source}
    DEPENDS ${source} ${plus4_src}/system.inc ${plus4_common}/basicwords.s ${plus4_common}/basicloop.s
            ${plus4_common}/getin.s ${plus4_common}/irqentry.s ${plus4_common}/tapebyte.s ${plus4_common}/tapeblock.s ${plus4_common}/screen.s ${plus4_common}/chrout.s ${plus4_common}/basicrun.s
    COMMENT "Assembling the Plus/4 program ${object}"
    VERBATIM)
endfunction()
function(vantile_plus4_link config output)
  get_filename_component(outdir ${output} DIRECTORY)
  set(objects)
  foreach(o ${ARGN})
    list(APPEND objects ${plus4_obj}/${o}.o)
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${VANTILE_LD65} -C ${config} -o ${output} ${objects}
    DEPENDS ${config} ${objects}
    VERBATIM)
endfunction()

vantile_plus4_assemble(${plus4_src}/kernal.s kernal_pal)
vantile_plus4_assemble(${plus4_src}/kernal.s kernal_ntsc -D NTSC=1)
vantile_plus4_assemble(${CMAKE_CURRENT_SOURCE_DIR}/../c64/firmware/chargen.s chargen)
vantile_plus4_assemble(${plus4_src}/basic.s basic)
vantile_plus4_assemble(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/autostart.s autostart)
vantile_plus4_assemble(${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s demo)
vantile_plus4_link(${plus4_src}/kernal.cfg ${VANTILE_PLUS4_FIRMWARE}/plus4_kernal.bin kernal_pal chargen)
vantile_plus4_link(${plus4_src}/kernal.cfg ${VANTILE_PLUS4_FIRMWARE}/plus4_kernal_ntsc.bin kernal_ntsc chargen)
vantile_plus4_link(${plus4_src}/basic.cfg ${VANTILE_PLUS4_FIRMWARE}/plus4_basic.bin basic)
vantile_plus4_link(${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg ${VANTILE_PLUS4_PROGRAMS}/autostart.prg autostart)
vantile_plus4_link(${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg ${VANTILE_PLUS4_DEMO} demo)

add_custom_target(vantile_plus4_programs ALL DEPENDS
  ${VANTILE_PLUS4_FIRMWARE}/plus4_kernal.bin ${VANTILE_PLUS4_FIRMWARE}/plus4_kernal_ntsc.bin
  ${VANTILE_PLUS4_FIRMWARE}/plus4_basic.bin ${VANTILE_PLUS4_PROGRAMS}/autostart.prg ${VANTILE_PLUS4_DEMO})
# The name the app's demo library looks for.
add_custom_target(vantile_plus4_demo)
add_dependencies(vantile_plus4_demo vantile_plus4_programs)
