# The project's own Apple IIe programs, assembled with ca65 at build time: the stand-in
# firmware (<build>/firmware/apple2/, also usable as a BIOS folder for vantile-run
# --bios) and the demo disk <build>/games/vantile-demo.dsk. The stand-ins serve the
# tests and the demo only; games need the user's own firmware.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the Apple IIe programs: run tools/install-deps.sh")
endif()

set(a2_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(a2_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_APPLE2_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/apple2)

function(vantile_a2_assemble source output)
  get_filename_component(base ${source} NAME_WE)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${a2_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTILE_APPLE2_FIRMWARE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${a2_obj}/cards
    COMMAND ${VANTILE_CA65} -o ${a2_obj}/${base}.o ${a2_src}/${source}
    COMMAND ${VANTILE_LD65} -t none -o ${output} ${a2_obj}/${base}.o
    DEPENDS ${a2_src}/${source}
    COMMENT "Assembling the Apple IIe program ${source}"
    VERBATIM)
endfunction()

vantile_a2_assemble(iiee.s ${VANTILE_APPLE2_FIRMWARE}/iiee.rom)
vantile_a2_assemble(video.s ${VANTILE_APPLE2_FIRMWARE}/iiee_video.rom)
vantile_a2_assemble(disk2_p5.s ${VANTILE_APPLE2_FIRMWARE}/disk2_p5.rom)
vantile_a2_assemble(demo.s ${a2_obj}/demo.bin)
# Card ROM stand-ins: test fixtures only, never offered as the user's firmware.
set(VANTILE_APPLE2_CARD_FIXTURES ${a2_obj}/cards)
vantile_a2_assemble(smartport_page.s ${VANTILE_APPLE2_CARD_FIXTURES}/smartport.rom)
vantile_a2_assemble(ssc_rom.s ${VANTILE_APPLE2_CARD_FIXTURES}/ssc.rom)

add_executable(apple2_demo_disk ${a2_src}/DemoDisk.cpp)
set(VANTILE_APPLE2_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.dsk)
add_custom_command(
  OUTPUT ${VANTILE_APPLE2_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND apple2_demo_disk ${a2_obj}/demo.bin ${VANTILE_APPLE2_DEMO}
  DEPENDS apple2_demo_disk ${a2_obj}/demo.bin
  COMMENT "Making the Apple IIe demo disk"
  VERBATIM)

add_custom_target(vantile_apple2_programs ALL DEPENDS
  ${VANTILE_APPLE2_FIRMWARE}/iiee.rom ${VANTILE_APPLE2_FIRMWARE}/iiee_video.rom
  ${VANTILE_APPLE2_FIRMWARE}/disk2_p5.rom ${VANTILE_APPLE2_DEMO}
  ${VANTILE_APPLE2_CARD_FIXTURES}/smartport.rom ${VANTILE_APPLE2_CARD_FIXTURES}/ssc.rom)
set(VANTILE_APPLE2_DEMO_FILE ${VANTILE_APPLE2_DEMO} CACHE INTERNAL "The built Apple IIe demo disk")
