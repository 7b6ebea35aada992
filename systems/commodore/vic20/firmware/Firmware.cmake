# The project's own VIC-20 ROMs, assembled with ca65 at build time into
# <build>/firmware/vic20/ (usable as a BIOS folder for vantile-run --bios), the test
# program and the demo. The stand-ins serve the tests and the demo only; games need the
# user's ROMs. The character set is the one the C64 stand-in draws.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the VIC-20 programs: run tools/install-deps.sh")
endif()

set(vic20_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(vic20_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_VIC20_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/vic20)
set(VANTILE_VIC20_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_VIC20_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo-vic20.prg)

# dir/source assembled (with extra ca65 flags) and linked by config into output.
function(vantile_vic20_assemble dir source object config output)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vic20_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${VANTILE_CA65} -I ${vic20_src} -I ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware ${ARGN} -o ${vic20_obj}/${object}.o ${dir}/${source}
    COMMAND ${VANTILE_LD65} -C ${config} -o ${output} ${vic20_obj}/${object}.o
    DEPENDS ${dir}/${source} ${config} ${vic20_src}/system.inc
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicwords.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicloop.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/getin.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/irqentry.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/tapebyte.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/tapeblock.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/screen.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/chrout.s
            ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware/basicrun.s
    COMMENT "Assembling the VIC-20 program ${source}"
    VERBATIM)
endfunction()

vantile_vic20_assemble(${vic20_src} kernal.s kernal_pal ${vic20_src}/kernal.cfg
                       ${VANTILE_VIC20_FIRMWARE}/vic20_kernal_pal.bin)
vantile_vic20_assemble(${vic20_src} kernal.s kernal_ntsc ${vic20_src}/kernal.cfg
                       ${VANTILE_VIC20_FIRMWARE}/vic20_kernal_ntsc.bin -D NTSC=1)
vantile_vic20_assemble(${vic20_src} basic.s basic ${vic20_src}/basic.cfg ${VANTILE_VIC20_FIRMWARE}/vic20_basic.bin)
vantile_vic20_assemble(${CMAKE_CURRENT_SOURCE_DIR}/../c64/firmware chargen.s chargen ${vic20_src}/chargen.cfg
                       ${VANTILE_VIC20_FIRMWARE}/vic20_chargen.bin)
vantile_vic20_assemble(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs autostart.s autostart
                       ${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg ${VANTILE_VIC20_PROGRAMS}/autostart.prg)
vantile_vic20_assemble(${CMAKE_CURRENT_SOURCE_DIR}/demo demo.s demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg
                       ${VANTILE_VIC20_DEMO})

add_custom_target(vantile_vic20_programs ALL DEPENDS
  ${VANTILE_VIC20_FIRMWARE}/vic20_kernal_pal.bin ${VANTILE_VIC20_FIRMWARE}/vic20_kernal_ntsc.bin
  ${VANTILE_VIC20_FIRMWARE}/vic20_basic.bin ${VANTILE_VIC20_FIRMWARE}/vic20_chargen.bin
  ${VANTILE_VIC20_PROGRAMS}/autostart.prg ${VANTILE_VIC20_DEMO})
# The name the app's demo library looks for.
add_custom_target(vantile_vic20_demo)
add_dependencies(vantile_vic20_demo vantile_vic20_programs)
