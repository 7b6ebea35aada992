# The M37710 test programs, assembled at build time (ca65 in 65816 mode, with macros
# for the 7700's own encodings) into raw 64 KB bank images in
# <build>/.../programs; tests see the folder as VANTILE_M37710_PROGRAMS.
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the M37710 test programs: run tools/install-deps.sh")
endif()
set(m37710_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(m37710_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
file(GLOB m37710_program_sources CONFIGURE_DEPENDS ${m37710_programs_src}/*.s)
set(m37710_program_images)
foreach(src ${m37710_program_sources})
  get_filename_component(base ${src} NAME_WE)
  set(image ${m37710_programs_dir}/${base}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${m37710_programs_dir}
    COMMAND ${VANTILE_CA65} --cpu 65816 -I ${m37710_programs_src} ${src} -o ${m37710_programs_dir}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${m37710_programs_src}/bank.cfg ${m37710_programs_dir}/${base}.o -o ${image}
    DEPENDS ${src} ${m37710_programs_src}/m7700.inc ${m37710_programs_src}/cases.inc ${m37710_programs_src}/bank.cfg
    COMMENT "Assembling M37710 test program ${base}"
    VERBATIM)
  list(APPEND m37710_program_images ${image})
endforeach()
add_custom_target(vantile_m37710_programs DEPENDS ${m37710_program_images})
if(TARGET vantile_namco22_m37710_tests)
  add_dependencies(vantile_namco22_m37710_tests vantile_m37710_programs)
  target_compile_definitions(vantile_namco22_m37710_tests PRIVATE VANTILE_M37710_PROGRAMS="${m37710_programs_dir}")
endif()
