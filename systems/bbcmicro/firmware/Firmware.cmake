# The project's own BBC Micro programs, assembled with ca65 at build time: the stand-in
# ROMs (<build>/firmware/bbcmicro/, usable as a BIOS folder for vantile-run --bios),
# the test program and the demo disc <build>/games/vantile-demo.ssd. The stand-ins
# serve the tests and the demo only; games need the user's own ROMs.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the BBC Micro programs: run tools/install-deps.sh")
endif()

set(bbc_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(bbc_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_BBC_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/bbcmicro)

function(vantile_bbc_assemble source config output)
  get_filename_component(base ${source} NAME_WE)
  set(link -C ${bbc_src}/${config})
  if(config STREQUAL "none")
    set(link -t none)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bbc_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTILE_BBC_FIRMWARE}
    COMMAND ${VANTILE_CA65} -I ${bbc_src} -o ${bbc_obj}/${base}.o ${bbc_src}/${source}
    COMMAND ${VANTILE_LD65} ${link} -o ${output} ${bbc_obj}/${base}.o
    DEPENDS ${bbc_src}/${source} ${bbc_src}/hardware.inc
    COMMENT "Assembling the BBC Micro program ${source}"
    VERBATIM)
endfunction()

vantile_bbc_assemble(mos.s mos.cfg ${VANTILE_BBC_FIRMWARE}/os12.rom)
vantile_bbc_assemble(basic.s paged.cfg ${VANTILE_BBC_FIRMWARE}/basic2.rom)
vantile_bbc_assemble(dfs.s paged.cfg ${VANTILE_BBC_FIRMWARE}/dnfs120.rom)
vantile_bbc_assemble(saa5050.s font.cfg ${VANTILE_BBC_FIRMWARE}/saa5050)
vantile_bbc_assemble(demo.s none ${bbc_obj}/demo.bin)
vantile_bbc_assemble(probe.s none ${bbc_obj}/probe.bin)

add_executable(bbc_make_disc ${bbc_src}/MakeDisc.cpp)
set(VANTILE_BBC_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.ssd)
add_custom_command(
  OUTPUT ${VANTILE_BBC_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND bbc_make_disc ${VANTILE_BBC_DEMO} 3 "!BOOT=text:*RUN DEMO\\r" DEMO=${bbc_obj}/demo.bin:1900:1900
  DEPENDS bbc_make_disc ${bbc_obj}/demo.bin
  COMMENT "Making the BBC Micro demo disc"
  VERBATIM)

add_custom_target(vantile_bbcmicro_programs ALL DEPENDS
  ${VANTILE_BBC_FIRMWARE}/os12.rom ${VANTILE_BBC_FIRMWARE}/basic2.rom ${VANTILE_BBC_FIRMWARE}/dnfs120.rom
  ${VANTILE_BBC_FIRMWARE}/saa5050 ${bbc_obj}/probe.bin ${VANTILE_BBC_DEMO})
set(VANTILE_BBC_DEMO_FILE ${VANTILE_BBC_DEMO} CACHE INTERNAL "The built BBC Micro demo disc")
set(VANTILE_BBC_PROBE ${bbc_obj}/probe.bin)
# The name the app's demo library looks for.
add_custom_target(vantile_bbcmicro_demo)
add_dependencies(vantile_bbcmicro_demo vantile_bbcmicro_programs)
