# The stand-in ST-V BIOS (linked at 0) and the synthetic game (linked at 0x06004000, copied
# there from the cartridge by the BIOS), and the ST-V show (the Saturn show's program,
# systems/saturn/tests/programs/show.s, assembled with STV defined, its tone program
# inside), assembled at build time with the SH binutils into
# <build>/systems/saturn/stv/programs. Both are written as the real chips' files are kept:
# each 16-bit word low byte first. The BIOS, padded to 512 KiB, goes into stvbios.zip under
# the first Japanese candidate name. Tests, fuzzers and the bench find them through
# VANTILE_STV_PROGRAMS.
find_program(VANTILE_ZIP zip)
if(NOT VANTILE_ZIP OR NOT VANTILE_SH_AS OR NOT VANTILE_SH_LD OR NOT VANTILE_SH_OBJCOPY)
  message(FATAL_ERROR "zip and the SH binutils (binutils-sh-elf) build the ST-V test BIOS archive: run tools/install-deps.sh")
endif()
set(stv_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(stv_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
# The Saturn's test programs: the show, and the SMPC routine and the BIOS vector table
# the game and the BIOS include.
set(stv_show_src ${CMAKE_CURRENT_SOURCE_DIR}/../tests/programs)
add_custom_command(
  OUTPUT ${stv_programs_dir}/stv-game.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stv_programs_dir}
  COMMAND ${VANTILE_SH_AS} --isa=sh2 --big -I ${stv_show_src} ${stv_programs_src}/stv-game.s -o ${stv_programs_dir}/stv-game.o
  COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=0x06004000 ${stv_programs_dir}/stv-game.o -o ${stv_programs_dir}/stv-game.elf
  COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text --reverse-bytes=2 ${stv_programs_dir}/stv-game.elf ${stv_programs_dir}/stv-game.rom
  DEPENDS ${stv_programs_src}/stv-game.s ${stv_show_src}/smpc-cmd.inc
  COMMENT "Assembling the ST-V test game"
  VERBATIM)
# The show: its sound CPU's tone program first (68000, linked at 0 of sound RAM).
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the ST-V show: run tools/install-deps.sh")
endif()
add_custom_command(
  OUTPUT ${stv_programs_dir}/stv-show.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stv_programs_dir}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${stv_show_src}/tone68k.s -o ${stv_programs_dir}/tone68k.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${stv_programs_dir}/tone68k.o -o ${stv_programs_dir}/tone68k.bin
  COMMAND ${VANTILE_SH_AS} --isa=sh2 --big --defsym STV=1 -I ${stv_programs_dir} -I ${stv_show_src} ${stv_show_src}/show.s -o ${stv_programs_dir}/stv-show.o
  COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=0x06004000 ${stv_programs_dir}/stv-show.o -o ${stv_programs_dir}/stv-show.elf
  COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text --reverse-bytes=2 ${stv_programs_dir}/stv-show.elf ${stv_programs_dir}/stv-show.rom
  DEPENDS ${stv_show_src}/show.s ${stv_show_src}/smpc-cmd.inc ${stv_show_src}/tone68k.s
  COMMENT "Assembling the ST-V show"
  VERBATIM)
add_custom_command(
  OUTPUT ${stv_programs_dir}/stvbios.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stv_programs_dir}/bios
  COMMAND ${VANTILE_SH_AS} --isa=sh2 --big -I ${stv_show_src} ${stv_programs_src}/stv-bios.s -o ${stv_programs_dir}/stv-bios.o
  COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=0 ${stv_programs_dir}/stv-bios.o -o ${stv_programs_dir}/stv-bios.elf
  COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text --pad-to 0x80000 --gap-fill 0xFF --reverse-bytes=2
          ${stv_programs_dir}/stv-bios.elf ${stv_programs_dir}/bios/epr-20091.ic8
  COMMAND ${CMAKE_COMMAND} -E rm -f ${stv_programs_dir}/stvbios.zip
  COMMAND ${VANTILE_ZIP} -q -j -X ${stv_programs_dir}/stvbios.zip ${stv_programs_dir}/bios/epr-20091.ic8
  DEPENDS ${stv_programs_src}/stv-bios.s ${stv_show_src}/bios-vectors.inc
  COMMENT "Assembling the ST-V stand-in BIOS into stvbios.zip"
  VERBATIM)
add_custom_target(vantile_stv_programs ALL DEPENDS ${stv_programs_dir}/stv-game.rom ${stv_programs_dir}/stv-show.rom
                  ${stv_programs_dir}/stvbios.zip)
set(VANTILE_STV_PROGRAMS ${stv_programs_dir} CACHE INTERNAL "the ST-V test programs")

if(TARGET vantile_stv_tests)
  add_dependencies(vantile_stv_tests vantile_stv_programs)
  target_compile_definitions(vantile_stv_tests PRIVATE VANTILE_STV_PROGRAMS="${stv_programs_dir}")
endif()
foreach(fuzzer fuzz_STVCoreStateFuzz fuzz_STVFactoryFuzz)
  if(TARGET ${fuzzer})
    add_dependencies(${fuzzer} vantile_stv_programs)
    target_compile_definitions(${fuzzer} PRIVATE VANTILE_STV_PROGRAMS="${stv_programs_dir}")
  endif()
endforeach()
