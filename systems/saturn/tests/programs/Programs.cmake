# The stand-in BIOS (linked at 0), the test disc's program and the show (linked at
# 0x06004000; the show carries the tone program inside), the VDP1 scene and the sound
# CPU's tone program, assembled at build time with the SH and 68000 binutils into <build>/systems/saturn/programs.
# Tests, the fuzz targets and the bench find them through VANTILE_SATURN_PROGRAMS; the
# tests make the disc around the program with xorriso.
if(NOT VANTILE_SH_AS OR NOT VANTILE_SH_LD OR NOT VANTILE_SH_OBJCOPY)
  message(FATAL_ERROR "sh-elf-as, -ld and -objcopy (Debian package binutils-sh-elf) build the Saturn test programs: run tools/install-deps.sh")
endif()

set(saturn_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(saturn_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(saturn_program_bins)
foreach(pair "standin-bios:0" "disc-program:0x06004000" "vdp1-scene:0x06004000" "show:0x06004000")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 program)
  list(GET parts 1 origin)
  set(extra_depends)
  if(program STREQUAL "show")
    set(extra_depends ${saturn_programs_dir}/tone68k.bin)
  endif()
  add_custom_command(
    OUTPUT ${saturn_programs_dir}/${program}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${saturn_programs_dir}
    COMMAND ${VANTILE_SH_AS} --isa=sh2 --big -I ${saturn_programs_dir} -I ${saturn_programs_src} ${saturn_programs_src}/${program}.s -o ${saturn_programs_dir}/${program}.o
    COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=${origin} ${saturn_programs_dir}/${program}.o -o ${saturn_programs_dir}/${program}.elf
    COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text ${saturn_programs_dir}/${program}.elf ${saturn_programs_dir}/${program}.bin
    DEPENDS ${saturn_programs_src}/${program}.s ${saturn_programs_src}/smpc-cmd.inc ${saturn_programs_src}/bios-vectors.inc
            ${extra_depends}
    COMMENT "Assembling the Saturn test program ${program}"
    VERBATIM)
  list(APPEND saturn_program_bins ${saturn_programs_dir}/${program}.bin)
endforeach()
# The sound CPU's tone program (68000, linked at 0 of sound RAM).
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the Saturn sound test program: run tools/install-deps.sh")
endif()
add_custom_command(
  OUTPUT ${saturn_programs_dir}/tone68k.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${saturn_programs_dir}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${saturn_programs_src}/tone68k.s -o ${saturn_programs_dir}/tone68k.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${saturn_programs_dir}/tone68k.o -o ${saturn_programs_dir}/tone68k.bin
  DEPENDS ${saturn_programs_src}/tone68k.s
  COMMENT "Assembling the Saturn sound test program"
  VERBATIM)
list(APPEND saturn_program_bins ${saturn_programs_dir}/tone68k.bin)
add_custom_target(vantile_saturn_programs ALL DEPENDS ${saturn_program_bins})
set(VANTILE_SATURN_PROGRAMS ${saturn_programs_dir} CACHE INTERNAL "the Saturn test programs")

if(TARGET vantile_saturn_tests)
  add_dependencies(vantile_saturn_tests vantile_saturn_programs)
  target_compile_definitions(vantile_saturn_tests PRIVATE VANTILE_SATURN_PROGRAMS="${saturn_programs_dir}")
endif()
foreach(fuzzer fuzz_SaturnCoreStateFuzz)
  if(TARGET ${fuzzer})
    add_dependencies(${fuzzer} vantile_saturn_programs)
    target_compile_definitions(${fuzzer} PRIVATE VANTILE_SATURN_PROGRAMS="${saturn_programs_dir}")
  endif()
endforeach()

# The bundled demo: the show on a disc of its own (<build>/games/vantile-demo-saturn.cue)
# and the stand-in BIOS as a BIOS folder (<build>/firmware/saturn). The stand-in serves
# the demo and the tests only; games need the user's own BIOS.
find_program(VANTILE_PYTHON3 python3)
find_program(VANTILE_XORRISO xorriso)
if(VANTILE_PYTHON3 AND VANTILE_XORRISO)
  set(saturn_demo ${PROJECT_BINARY_DIR}/games/vantile-demo-saturn.cue)
  add_custom_command(
    OUTPUT ${saturn_demo} ${PROJECT_BINARY_DIR}/games/vantile-demo-saturn.iso ${PROJECT_BINARY_DIR}/firmware/saturn/saturn_bios.bin
    COMMAND ${VANTILE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/demo/make-demo.py ${saturn_programs_dir}
            ${PROJECT_BINARY_DIR}/games ${PROJECT_BINARY_DIR}/firmware/saturn
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/make-demo.py ${saturn_programs_dir}/show.bin ${saturn_programs_dir}/standin-bios.bin
    COMMENT "Laying out the Saturn demo disc"
    VERBATIM)
  add_custom_target(vantile_saturn_demo ALL DEPENDS ${saturn_demo})
endif()
