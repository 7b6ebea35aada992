# The Gayle IDE test ROM and the take-over ROM, assembled at build time; tests see their
# paths as VANTILE_AMIGA_GAYLEROM and VANTILE_AMIGA_TAKEOVERROM.
set(amiga_rom_dir ${CMAKE_CURRENT_BINARY_DIR}/kickstart)
foreach(program gayle takeover)
  add_custom_command(
    OUTPUT ${amiga_rom_dir}/${program}.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_rom_dir}
    COMMAND ${VANTILE_M68K_AS} -m68000 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${program}.s -o ${amiga_rom_dir}/${program}.o
    COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_rom_dir}/${program}.o -o ${amiga_rom_dir}/${program}.rom
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${program}.s
    COMMENT "Assembling the Amiga ${program} test ROM"
    VERBATIM)
endforeach()
add_custom_target(vantile_amiga_testroms ALL DEPENDS ${amiga_rom_dir}/gayle.rom ${amiga_rom_dir}/takeover.rom)
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_testroms)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_GAYLEROM="${amiga_rom_dir}/gayle.rom"
                                                         VANTILE_AMIGA_TAKEOVERROM="${amiga_rom_dir}/takeover.rom")
endif()
