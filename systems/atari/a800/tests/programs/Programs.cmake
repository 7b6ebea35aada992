# The stand-in operating systems (10 KB for the 400/800, 16 KB for the XL/XE), a test
# cartridge and a boot disk program, assembled at build time and compiled into the
# library vantile_atari800_programs (tests, fuzz programs and benchmarks use it).
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the Atari 800 test programs: run tools/install-deps.sh")
endif()
set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(generated)
# source;output;config;function;assembler flags
foreach(entry "os800;os10;os10;os800" "os800;os16;os16;osXL;-D;XL" "cart800;cart800;cart800;cartridge"
              "boot800;boot800;boot800;bootProgram")
  list(GET entry 0 src)
  list(GET entry 1 base)
  list(GET entry 2 cfg)
  list(GET entry 3 function)
  set(flags)
  list(LENGTH entry length)
  if(length GREATER 4)
    list(SUBLIST entry 4 -1 flags)
  endif()
  add_custom_command(
    OUTPUT ${out}/${base}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${VANTILE_CA65} ${flags} -I ${dir} ${dir}/${src}.s -o ${out}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${dir}/${cfg}.cfg ${out}/${base}.o -o ${out}/${base}.bin
    COMMAND ${CMAKE_COMMAND} -DINPUT=${out}/${base}.bin -DOUTPUT=${out}/${base}.cpp -DNAME=${function} -P ${dir}/Embed.cmake
    DEPENDS ${dir}/${src}.s ${dir}/${cfg}.cfg ${dir}/hw800.inc ${dir}/Embed.cmake
    COMMENT "Assembling Atari 800 program ${base}"
    VERBATIM)
  list(APPEND generated ${out}/${base}.cpp)
endforeach()
add_library(vantile_atari800_programs STATIC ${generated})
target_include_directories(vantile_atari800_programs PUBLIC ${PROJECT_SOURCE_DIR})
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_atari800_programs)
