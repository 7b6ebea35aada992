# The sound board's test programs: M37710 internal ROM images (16 KB, 0xC000-0xFFFF)
# assembled at build time like the processor's own tests; tests see the folder as
# VANTILE_SYS22_MCU_PROGRAMS.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the sound board test programs: run tools/install-deps.sh")
endif()
set(sys22_mcu_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(sys22_mcu_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(sys22_mcu_include ${PROJECT_SOURCE_DIR}/systems/namco22/m37710/tests/programs)
file(GLOB sys22_mcu_program_sources CONFIGURE_DEPENDS ${sys22_mcu_programs_src}/*.s)
set(sys22_mcu_program_images)
foreach(src ${sys22_mcu_program_sources})
  get_filename_component(base ${src} NAME_WE)
  set(image ${sys22_mcu_programs_dir}/${base}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sys22_mcu_programs_dir}
    COMMAND ${VANTILE_CA65} --cpu 65816 -I ${sys22_mcu_include} -I ${sys22_mcu_programs_src} ${src} -o ${sys22_mcu_programs_dir}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${sys22_mcu_programs_src}/rom.cfg ${sys22_mcu_programs_dir}/${base}.o -o ${image}
    DEPENDS ${src} ${sys22_mcu_include}/m7700.inc ${sys22_mcu_programs_src}/voice.inc ${sys22_mcu_programs_src}/rom.cfg
    COMMENT "Assembling sound board test program ${base}"
    VERBATIM)
  list(APPEND sys22_mcu_program_images ${image})
endforeach()
add_custom_target(vantile_sys22_mcu_programs DEPENDS ${sys22_mcu_program_images})
if(TARGET vantile_namco22_models_tests)
  add_dependencies(vantile_namco22_models_tests vantile_sys22_mcu_programs)
  target_compile_definitions(vantile_namco22_models_tests PRIVATE VANTILE_SYS22_MCU_PROGRAMS="${sys22_mcu_programs_dir}")
endif()
