# The sound-board program of the synthetic Model 2 sets, assembled at build time; the
# tests compare it with the copy the test sets carry (VANTILE_MODEL2_SOUNDTONE).
if(TARGET vantile_model2_tests AND VANTILE_M68K_AS AND VANTILE_M68K_LD)
  set(model2_prog_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
  set(model2_tone ${model2_prog_dir}/soundtone.bin)
  add_custom_command(
    OUTPUT ${model2_tone}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${model2_prog_dir}
    COMMAND ${VANTILE_M68K_AS} -mcpu=68000 ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/soundtone.s -o ${model2_prog_dir}/soundtone.o
    COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${model2_prog_dir}/soundtone.o -o ${model2_tone}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/soundtone.s
    COMMENT "Assembling the Model 2 test sound program"
    VERBATIM)
  add_custom_target(vantile_model2_programs ALL DEPENDS ${model2_tone})
  add_dependencies(vantile_model2_tests vantile_model2_programs)
  target_compile_definitions(vantile_model2_tests PRIVATE VANTILE_MODEL2_SOUNDTONE="${model2_tone}")
endif()

# The first-generation synthetic sets zip the board's assembled I/O firmware and Model 1
# sound program (VANTILE_MODEL2_IO_PROGRAMS, the folder they are in).
get_property(model2_io_dir GLOBAL PROPERTY VANTILE_MODEL2_IO_PROGRAMS)
foreach(target vantile_model2_tests fuzz_Model2FactoryFuzz fuzz_Model2FirstBoardFuzz)
  if(TARGET ${target} AND model2_io_dir)
    add_dependencies(${target} vantile_model2_io_programs)
    target_compile_definitions(${target} PRIVATE VANTILE_MODEL2_IO_PROGRAMS="${model2_io_dir}")
  endif()
endforeach()
