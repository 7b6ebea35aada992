# The self-checking 65C816 program, assembled at build time; tests see its path as
# VANTILE_W65C816_SELFCHECK.
if(TARGET vantile_w65c816_tests)
  if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
    message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the 65C816 test program: run tools/install-deps.sh")
  endif()
  set(selfcheck_dir ${CMAKE_CURRENT_BINARY_DIR}/selfcheck)
  set(selfcheck_bin ${selfcheck_dir}/selfcheck.bin)
  add_custom_command(
    OUTPUT ${selfcheck_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${selfcheck_dir}
    COMMAND ${VANTILE_CA65} --cpu 65816 ${CMAKE_CURRENT_SOURCE_DIR}/tests/selfcheck/selfcheck.s -o ${selfcheck_dir}/selfcheck.o
    COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/tests/selfcheck/selfcheck.cfg ${selfcheck_dir}/selfcheck.o -o ${selfcheck_bin}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/selfcheck/selfcheck.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/selfcheck/selfcheck.cfg
    COMMENT "Assembling the 65C816 self-check program"
    VERBATIM)
  add_custom_target(vantile_w65c816_selfcheck DEPENDS ${selfcheck_bin})
  add_dependencies(vantile_w65c816_tests vantile_w65c816_selfcheck)
  target_compile_definitions(vantile_w65c816_tests PRIVATE VANTILE_W65C816_SELFCHECK="${selfcheck_bin}")
endif()
