# The project's own PET ROMs, assembled with ca65 at build time into
# <build>/firmware/pet/ (usable as a BIOS folder for vantile-run --bios), the test
# program and the demo. The stand-ins serve the tests and the demo only; games need the
# user's ROMs. The characters are the first half of the C64 stand-in's set.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the PET programs: run tools/install-deps.sh")
endif()

set(pet_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(pet_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(pet_common ${CMAKE_CURRENT_SOURCE_DIR}/../common/firmware)
set(VANTILE_PET_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/pet)
set(VANTILE_PET_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(VANTILE_PET_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo-pet.prg)

# dir/source assembled (with extra ca65 flags) and linked by config into output.
function(vantile_pet_assemble dir source object config output)
  get_filename_component(outdir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pet_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${VANTILE_CA65} -I ${pet_src} -I ${pet_common} --bin-include-dir ${pet_obj} ${ARGN}
            -o ${pet_obj}/${object}.o ${dir}/${source}
    COMMAND ${VANTILE_LD65} -C ${config} -o ${output} ${pet_obj}/${object}.o
    DEPENDS ${dir}/${source} ${config} ${pet_src}/system.inc ${pet_common}/basicwords.s ${pet_common}/basicloop.s
            ${pet_common}/getin.s ${pet_common}/irqentry.s ${pet_common}/tapebyte.s ${pet_common}/tapeblock.s ${pet_common}/screen.s ${pet_common}/chrout.s ${pet_common}/basicrun.s ${pet_obj}/fullchargen.bin
    COMMENT "Assembling the PET program ${source} (${object})"
    VERBATIM)
endfunction()

# The C64 stand-in's character set, whose first 128 shapes the PET's ROM takes.
add_custom_command(
  OUTPUT ${pet_obj}/fullchargen.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pet_obj}
  COMMAND ${VANTILE_CA65} -o ${pet_obj}/fullchargen.o ${CMAKE_CURRENT_SOURCE_DIR}/../c64/firmware/chargen.s
  COMMAND ${VANTILE_LD65} -C ${pet_src}/fullchargen.cfg -o ${pet_obj}/fullchargen.bin ${pet_obj}/fullchargen.o
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../c64/firmware/chargen.s ${pet_src}/fullchargen.cfg
  COMMENT "Assembling the character set for the PET"
  VERBATIM)

set(pet_outputs)
macro(pet_rom source object config name)
  vantile_pet_assemble(${pet_src} ${source} ${object} ${pet_src}/${config} ${VANTILE_PET_FIRMWARE}/${name} ${ARGN})
  list(APPEND pet_outputs ${VANTILE_PET_FIRMWARE}/${name})
endmacro()
pet_rom(basic.s basic1 basic.cfg pet_basic1.bin -D PET2001=1)
pet_rom(basic.s basic2 basic.cfg pet_basic2.bin)
pet_rom(basic.s basic4 basic4.cfg pet_basic4.bin -D BASIC4=1)
pet_rom(editor.s edit1 editor.cfg pet_edit1.bin)
pet_rom(editor.s edit2 editor.cfg pet_edit2.bin)
pet_rom(editor.s edit4_40 editor.cfg pet_edit4_40.bin -D CRTC=1)
pet_rom(editor.s edit4_80 editor.cfg pet_edit4_80.bin -D CRTC=1 -D CRTC80=1)
pet_rom(kernal.s kernal1 kernal.cfg pet_kernal1.bin -D PET2001=1)
pet_rom(kernal.s kernal2 kernal.cfg pet_kernal2.bin)
pet_rom(kernal.s kernal4 kernal.cfg pet_kernal4.bin)
pet_rom(chargen.s chargen1 chargen.cfg pet_chargen1.bin)
pet_rom(chargen.s chargen2 chargen.cfg pet_chargen2.bin)
vantile_pet_assemble(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs hello.s hello ${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg
                     ${VANTILE_PET_PROGRAMS}/hello.prg)
vantile_pet_assemble(${CMAKE_CURRENT_SOURCE_DIR}/demo demo.s demo ${CMAKE_CURRENT_SOURCE_DIR}/demo/prg.cfg
                     ${VANTILE_PET_DEMO})

add_custom_target(vantile_pet_programs ALL DEPENDS ${pet_outputs} ${VANTILE_PET_PROGRAMS}/hello.prg ${VANTILE_PET_DEMO})
# The name the app's demo library looks for.
add_custom_target(vantile_pet_demo)
add_dependencies(vantile_pet_demo vantile_pet_programs)
