# The 65816 test programs, assembled at build time into 32 KB LoROM images in
# <build>/systems/snes/programs; tests see the folder as VANTILE_SNES_PROGRAMS.
set(programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(GLOB program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.s)
set(program_images)
foreach(src ${program_sources})
  get_filename_component(base ${src} NAME_WE)
  set(image ${programs_dir}/${base}.sfc)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${programs_dir}
    COMMAND ${VANTILE_CA65} --cpu 65816 -I ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs ${src} -o ${programs_dir}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/lorom.cfg ${programs_dir}/${base}.o -o ${image}
    DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/common.inc ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/lorom.cfg
    COMMENT "Assembling SNES test program ${base}"
    VERBATIM)
  list(APPEND program_images ${image})
endforeach()
add_custom_target(vantile_snes_programs DEPENDS ${program_images})
if(TARGET vantile_snes_tests)
  add_dependencies(vantile_snes_tests vantile_snes_programs)
  target_compile_definitions(vantile_snes_tests PRIVATE VANTILE_SNES_PROGRAMS="${programs_dir}")
endif()
