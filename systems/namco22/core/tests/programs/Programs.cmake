# The programs of the synthetic sets, assembled at build time: the 68020 program for
# System 22 and (with SUPER defined) Super System 22, the sound program and the System
# 22 sound processor's internal ROM (ca65 with the M37710 macros, 16 KB images for
# 0xC000-0xFFFF). Targets that build the full sets see the folder as
# VANTILE_NS22_SYNTHETIC_PROGRAMS.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD OR NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "binutils-m68k-linux-gnu and cc65 build the System 22 test programs: run tools/install-deps.sh")
endif()
set(ns22_programs_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(ns22_programs_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(ns22_m7700_include ${PROJECT_SOURCE_DIR}/systems/namco22/m37710/tests/programs)
# The voice-keying and interrupt code the sound-board tests' program shares.
set(ns22_voice_include ${PROJECT_SOURCE_DIR}/systems/namco22/models/tests/programs)
set(ns22_program_images)
set(ns22_defs_board22)
set(ns22_defs_boards22 --defsym SUPER=1)
foreach(base board22 boards22)
  set(defs ${ns22_defs_${base}})
  set(image ${ns22_programs_dir}/${base}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ns22_programs_dir}
    COMMAND ${VANTILE_M68K_AS} -m68020 ${defs} ${ns22_programs_src}/board.s -o ${ns22_programs_dir}/${base}.o
    COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${ns22_programs_dir}/${base}.o -o ${image}
    DEPENDS ${ns22_programs_src}/board.s
    COMMENT "Assembling the System 22 test program ${base}"
    VERBATIM)
  list(APPEND ns22_program_images ${image})
endforeach()
foreach(base sound c74)
  set(image ${ns22_programs_dir}/${base}.bin)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ns22_programs_dir}
    COMMAND ${VANTILE_CA65} --cpu 65816 -I ${ns22_m7700_include} -I ${ns22_voice_include} ${ns22_programs_src}/${base}.s -o ${ns22_programs_dir}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${ns22_programs_src}/rom.cfg ${ns22_programs_dir}/${base}.o -o ${image}
    DEPENDS ${ns22_programs_src}/${base}.s ${ns22_m7700_include}/m7700.inc ${ns22_voice_include}/voice.inc ${ns22_programs_src}/rom.cfg
    COMMENT "Assembling the System 22 test sound program ${base}"
    VERBATIM)
  list(APPEND ns22_program_images ${image})
endforeach()
add_custom_target(vantile_ns22_synthetic_programs DEPENDS ${ns22_program_images})
if(TARGET vantile_namco22_tests)
  add_dependencies(vantile_namco22_tests vantile_ns22_synthetic_programs)
  target_compile_definitions(vantile_namco22_tests PRIVATE VANTILE_NS22_SYNTHETIC_PROGRAMS="${ns22_programs_dir}")
endif()
# The state fuzzer's machines run the full programs, so its seeds hold busy boards.
if(TARGET fuzz_Namco22StateFuzz)
  add_dependencies(fuzz_Namco22StateFuzz vantile_ns22_synthetic_programs)
  target_compile_definitions(fuzz_Namco22StateFuzz PRIVATE VANTILE_NS22_SYNTHETIC_PROGRAMS="${ns22_programs_dir}")
endif()
# Targets defined later (the emulation row's tests, benches) find the folder here.
set_property(GLOBAL PROPERTY VANTILE_NS22_SYNTHETIC_PROGRAMS ${ns22_programs_dir})
