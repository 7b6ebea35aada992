# The Gayle IDE test ROM, assembled at build time; tests see its path as VANTILE_AMIGA_GAYLEROM.
set(amiga_gayle_rom ${CMAKE_CURRENT_BINARY_DIR}/kickstart/gayle.rom)
set(amiga_gayle_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/gayle.s)
add_custom_command(
  OUTPUT ${amiga_gayle_rom}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/kickstart
  COMMAND ${VANTILE_M68K_AS} -m68000 ${amiga_gayle_src} -o ${CMAKE_CURRENT_BINARY_DIR}/kickstart/gayle.o
  COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${CMAKE_CURRENT_BINARY_DIR}/kickstart/gayle.o -o ${amiga_gayle_rom}
  DEPENDS ${amiga_gayle_src}
  COMMENT "Assembling the Amiga Gayle test ROM"
  VERBATIM)
add_custom_target(vantile_amiga_gaylerom ALL DEPENDS ${amiga_gayle_rom})
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_gaylerom)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_GAYLEROM="${amiga_gayle_rom}")
endif()
