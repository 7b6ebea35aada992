# The CD32 test ROM (68020), assembled at build time; tests see its path as
# VANTILE_AMIGA_CD32ROM.
set(amiga_rom_dir ${CMAKE_CURRENT_BINARY_DIR}/kickstart)
add_custom_command(
  OUTPUT ${amiga_rom_dir}/cd32.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_rom_dir}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68020 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cd32.s -o ${amiga_rom_dir}/cd32.o
  COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_rom_dir}/cd32.o -o ${amiga_rom_dir}/cd32.rom
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cd32.s
  COMMENT "Assembling the Amiga CD32 test ROM"
  VERBATIM)
add_custom_target(vantile_amiga_cdroms ALL DEPENDS ${amiga_rom_dir}/cd32.rom)
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_cdroms)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_CD32ROM="${amiga_rom_dir}/cd32.rom")
endif()
# The CDTV test ROM (68000): VANTILE_AMIGA_CDTVROM.
add_custom_command(
  OUTPUT ${amiga_rom_dir}/cdtv.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_rom_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cdtv.s -o ${amiga_rom_dir}/cdtv.o
  COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_rom_dir}/cdtv.o -o ${amiga_rom_dir}/cdtv.rom
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/cdtv.s
  COMMENT "Assembling the Amiga CDTV test ROM"
  VERBATIM)
add_custom_target(vantile_amiga_cdtvrom ALL DEPENDS ${amiga_rom_dir}/cdtv.rom)
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_cdtvrom)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_CDTVROM="${amiga_rom_dir}/cdtv.rom")
endif()
