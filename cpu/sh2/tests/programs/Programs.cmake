# The SH-2's own self-checking programs, assembled at build time with the SH binutils
# (<build>/cpu/sh2/programs/*.bin, linked at 0x06000000). Tests find them through
# VANTILE_SH2_PROGRAMS.
if(NOT VANTILE_SH_AS OR NOT VANTILE_SH_LD OR NOT VANTILE_SH_OBJCOPY)
  message(FATAL_ERROR "sh-elf-as, -ld and -objcopy (Debian package binutils-sh-elf) build the SH-2 test programs: run tools/install-deps.sh")
endif()

set(sh2_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(sh2_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(sh2_bins)
foreach(program checks onchip)
  add_custom_command(
    OUTPUT ${sh2_dir}/${program}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sh2_dir}
    COMMAND ${VANTILE_SH_AS} --isa=sh2 --big ${sh2_src}/${program}.s -o ${sh2_dir}/${program}.o
    COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=0x06000000 ${sh2_dir}/${program}.o -o ${sh2_dir}/${program}.elf
    COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text ${sh2_dir}/${program}.elf ${sh2_dir}/${program}.bin
    DEPENDS ${sh2_src}/${program}.s
    COMMENT "Assembling the SH-2 test program ${program}"
    VERBATIM)
  list(APPEND sh2_bins ${sh2_dir}/${program}.bin)
endforeach()
add_custom_target(vantile_sh2_programs ALL DEPENDS ${sh2_bins})

if(TARGET vantile_sh2_tests)
  add_dependencies(vantile_sh2_tests vantile_sh2_programs)
  target_compile_definitions(vantile_sh2_tests PRIVATE VANTILE_SH2_PROGRAMS="${sh2_dir}")
endif()
