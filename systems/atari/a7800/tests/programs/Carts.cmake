# Test cartridges with an .a78 header declaring their hardware, assembled at build time
# with dasm into <build>/testcarts7800/; each uses what its header declares and reports
# in RAM. Tests see the folder as VANTILE_A7800_TESTCARTS.
set(carts7800_dir ${PROJECT_BINARY_DIR}/testcarts7800)
set(carts7800_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(carts7800_out)
foreach(name supergame pokey4000)
  add_custom_command(
    OUTPUT ${carts7800_dir}/${name}.a78
    COMMAND ${CMAKE_COMMAND} -E make_directory ${carts7800_dir}
    COMMAND ${VANTILE_DASM} ${carts7800_src}/${name}.asm -I${carts7800_src} -f3 -o${carts7800_dir}/${name}.a78
    DEPENDS ${carts7800_src}/${name}.asm ${carts7800_src}/header.inc ${carts7800_src}/pokey.inc
    COMMENT "Assembling the ${name} 7800 test cartridge"
    VERBATIM)
  list(APPEND carts7800_out ${carts7800_dir}/${name}.a78)
endforeach()
add_custom_target(vantile_atari7800_testcarts DEPENDS ${carts7800_out})

if(TARGET vantile_atari7800_tests)
  add_dependencies(vantile_atari7800_tests vantile_atari7800_testcarts)
  target_compile_definitions(vantile_atari7800_tests PRIVATE VANTILE_A7800_TESTCARTS="${carts7800_dir}")
endif()
