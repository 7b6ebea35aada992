# The stand-in Mega-CD firmware of the tests, assembled at build time:
# <build>/systems/megadrive/megacd/programs/bios.bin (target vantile_megacd_programs).
# Tests and the benchmark find it through VANTILE_MEGACD_PROGRAMS.
set(mcd_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(mcd_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
add_custom_command(
  OUTPUT ${mcd_dir}/bios.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mcd_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${mcd_src}/sub.s -o ${mcd_dir}/sub.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${mcd_dir}/sub.o -o ${mcd_dir}/sub.bin
  COMMAND ${VANTILE_M68K_AS} -m68000 -I ${mcd_dir} ${mcd_src}/bios.s -o ${mcd_dir}/bios.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${mcd_dir}/bios.o -o ${mcd_dir}/bios.bin
  DEPENDS ${mcd_src}/sub.s ${mcd_src}/bios.s
  COMMENT "Assembling the stand-in Mega-CD firmware"
  VERBATIM)
add_custom_target(vantile_megacd_programs ALL DEPENDS ${mcd_dir}/bios.bin)
set(VANTILE_MEGACD_PROGRAMS ${mcd_dir} CACHE INTERNAL "")
foreach(t vantile_megacd_tests fuzz_MegaCDStateFuzz)
  if(TARGET ${t})
    add_dependencies(${t} vantile_megacd_programs)
    target_compile_definitions(${t} PRIVATE VANTILE_MEGACD_PROGRAMS="${mcd_dir}")
  endif()
endforeach()
