# The 68020 self-checking programs, assembled at build time (-mcpu=68020) into flat
# images loaded at address 0. Tests see their folder as VANTILE_M68020_PROGRAMS.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the 68020 test programs: run tools/install-deps.sh")
endif()

set(m68020_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
file(GLOB m68020_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.s)
set(m68020_images)
foreach(src ${m68020_sources})
  get_filename_component(name ${src} NAME_WE)
  set(image ${m68020_dir}/${name}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${m68020_dir}
    COMMAND ${VANTILE_M68K_AS} -mcpu=68020 -I ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs ${src} -o ${m68020_dir}/${name}.o
    COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${m68020_dir}/${name}.o -o ${image}
    DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/harness.inc
    COMMENT "Assembling the 68020 program ${name}"
    VERBATIM)
  list(APPEND m68020_images ${image})
endforeach()
add_custom_target(vantile_m68020_programs ALL DEPENDS ${m68020_images})

if(TARGET vantile_m68020_tests)
  add_dependencies(vantile_m68020_tests vantile_m68020_programs)
  target_compile_definitions(vantile_m68020_tests PRIVATE VANTILE_M68020_PROGRAMS="${m68020_dir}")
endif()
