# Bank-switching test cartridges, assembled at build time with dasm into
# <build>/testcarts/: each checks its own banking and reports in RIOT RAM. Tests see
# the folder as VANTILE_A2600_TESTCARTS.
set(carts_dir ${PROJECT_BINARY_DIR}/testcarts)
set(carts_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(carts_out)
foreach(spec "f8;2;8184" "f6;4;8182" "f4;8;8180")
  list(GET spec 0 name)
  list(GET spec 1 banks)
  list(GET spec 2 hotspot)
  add_custom_command(
    OUTPUT ${carts_dir}/${name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${carts_dir}
    COMMAND ${VANTILE_DASM} ${carts_src}/banks4k.asm -f3 -o${carts_dir}/${name}.bin -DNBANKS=${banks}
            -DHOTSPOT=${hotspot}
    DEPENDS ${carts_src}/banks4k.asm
    COMMENT "Assembling the ${name} test cartridge"
    VERBATIM)
  list(APPEND carts_out ${carts_dir}/${name}.bin)
endforeach()
foreach(name e0 tiger dpc fe)
  add_custom_command(
    OUTPUT ${carts_dir}/${name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${carts_dir}
    COMMAND ${VANTILE_DASM} ${carts_src}/${name}.asm -f3 -o${carts_dir}/${name}.bin
    DEPENDS ${carts_src}/${name}.asm
    COMMENT "Assembling the ${name} test cartridge"
    VERBATIM)
  list(APPEND carts_out ${carts_dir}/${name}.bin)
endforeach()
add_custom_target(vantile_atari2600_testcarts DEPENDS ${carts_out})

if(TARGET vantile_atari2600_tests)
  add_dependencies(vantile_atari2600_tests vantile_atari2600_testcarts)
  target_compile_definitions(vantile_atari2600_tests PRIVATE VANTILE_A2600_TESTCARTS="${carts_dir}")
endif()
