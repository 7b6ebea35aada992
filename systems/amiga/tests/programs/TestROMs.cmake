# The test ROMs of the Amiga tests, assembled at build time into 256 KiB images at
# 0xF80000 (they share teststart.i); tests see each path as VANTILE_AMIGA_<NAME>ROM:
# the Gayle IDE and take-over ROMs for the 68000, the CD32 ROM for the 68020, the
# CDTV ROM for the 68000 and the register-written picture ROM for the 68000.
set(amiga_rom_dir ${CMAKE_CURRENT_BINARY_DIR}/kickstart)
set(amiga_program_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(amiga_test_roms)
function(amiga_test_rom program cpu)
  add_custom_command(
    OUTPUT ${amiga_rom_dir}/${program}.rom
    COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_rom_dir}
    COMMAND ${VANTILE_M68K_AS} ${cpu} -I ${amiga_program_dir} ${amiga_program_dir}/${program}.s -o ${amiga_rom_dir}/${program}.o
    COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_rom_dir}/${program}.o -o ${amiga_rom_dir}/${program}.rom
    DEPENDS ${amiga_program_dir}/${program}.s ${amiga_program_dir}/teststart.i
    COMMENT "Assembling the Amiga ${program} test ROM"
    VERBATIM)
  string(TOUPPER ${program} name)
  if(TARGET vantile_amiga_tests)
    target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_${name}ROM="${amiga_rom_dir}/${program}.rom")
  endif()
  set(amiga_test_roms ${amiga_test_roms} ${amiga_rom_dir}/${program}.rom PARENT_SCOPE)
endfunction()
amiga_test_rom(gayle -m68000)
amiga_test_rom(takeover -m68000)
amiga_test_rom(cd32 -mcpu=68020)
amiga_test_rom(cdtv -m68000)
amiga_test_rom(cpuplanes -m68000)
add_custom_target(vantile_amiga_testroms ALL DEPENDS ${amiga_test_roms})
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_testroms)
endif()
