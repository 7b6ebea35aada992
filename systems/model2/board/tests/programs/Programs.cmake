# The project's own stand-in I/O-board firmware, one per board kind, and a Model 1 sound
# program, assembled at build time for the tests only. Tests see the folder as VANTILE_MODEL2_IO_PROGRAMS.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Model 2 I/O-board test firmware: run tools/install-deps.sh")
endif()

set(m2io_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(m2io_out ${CMAKE_CURRENT_BINARY_DIR}/iofirmware)
set(m2io_outputs)
foreach(program iofirmware1 iofirmware2)
  add_custom_command(
    OUTPUT ${m2io_out}/${program}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${m2io_out}
    COMMAND ${VANTILE_Z80ASM} -I ${m2io_src} -o ${m2io_out}/${program}.bin ${m2io_src}/${program}.asm
    DEPENDS ${m2io_src}/${program}.asm ${m2io_src}/iofirmware.asm
    COMMENT "Assembling the Model 2 I/O-board test firmware ${program}"
    VERBATIM)
  list(APPEND m2io_outputs ${m2io_out}/${program}.bin)
endforeach()

# The sound program for the Model 1 sound board, a flat 68000 image from address 0.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the Model 1 sound test program: run tools/install-deps.sh")
endif()
add_custom_command(
  OUTPUT ${m2io_out}/model1sound.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${m2io_out}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${m2io_src}/model1sound.s -o ${m2io_out}/model1sound.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${m2io_out}/model1sound.o -o ${m2io_out}/model1sound.bin
  DEPENDS ${m2io_src}/model1sound.s
  COMMENT "Assembling the Model 1 sound test program"
  VERBATIM)
list(APPEND m2io_outputs ${m2io_out}/model1sound.bin)
add_custom_target(vantile_model2_io_programs DEPENDS ${m2io_outputs})
# The core's tests, fuzzers and the bench zip the same firmware and program as a set's.
set_property(GLOBAL PROPERTY VANTILE_MODEL2_IO_PROGRAMS ${m2io_out})

if(TARGET vantile_model2_board_tests)
  add_dependencies(vantile_model2_board_tests vantile_model2_io_programs)
  target_compile_definitions(vantile_model2_board_tests PRIVATE VANTILE_MODEL2_IO_PROGRAMS="${m2io_out}")
endif()
if(TARGET fuzz_Model2IOBoardRunFuzz)
  add_dependencies(fuzz_Model2IOBoardRunFuzz vantile_model2_io_programs)
  target_compile_definitions(fuzz_Model2IOBoardRunFuzz PRIVATE VANTILE_MODEL2_IO_PROGRAMS="${m2io_out}")
endif()
