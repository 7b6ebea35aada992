# The Mega Drive test programs, assembled at build time into cartridge images
# (<build>/systems/megadrive/programs/<name>.md): target vantile_megadrive_programs.
# Tests find them through VANTILE_MD_PROGRAMS.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the Mega Drive test programs: run tools/install-deps.sh")
endif()

set(md_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(md_program_outputs)
foreach(program vdp vdpint hblank bus sram eeprom fm cpu)
  set(out ${md_programs_dir}/${program}.md)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${md_programs_dir}
    COMMAND ${VANTILE_M68K_AS} -m68000 -I ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${program}.s -o ${md_programs_dir}/${program}.o
    COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${md_programs_dir}/${program}.o -o ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${program}.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/md.inc
    COMMENT "Assembling the Mega Drive test program ${program}"
    VERBATIM)
  list(APPEND md_program_outputs ${out})
endforeach()
add_custom_target(vantile_megadrive_programs ALL DEPENDS ${md_program_outputs})

if(TARGET vantile_megadrive_tests)
  add_dependencies(vantile_megadrive_tests vantile_megadrive_programs)
  target_compile_definitions(vantile_megadrive_tests PRIVATE VANTILE_MD_PROGRAMS="${md_programs_dir}")
endif()

# ... and with saves of the SRAM and EEPROM programs.
if(TARGET fuzz_MegaDriveStateFuzz)
  add_dependencies(fuzz_MegaDriveStateFuzz vantile_megadrive_programs)
  target_compile_definitions(fuzz_MegaDriveStateFuzz PRIVATE VANTILE_MD_PROGRAMS="${md_programs_dir}")
endif()
