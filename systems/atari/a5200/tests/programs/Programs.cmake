# The stand-in BIOS and the test cartridge, assembled at build time and compiled into
# the library vantile_atari5200_programs (tests, fuzz programs and benchmarks use it).
if(NOT VANTILE_CA65 OR NOT VANTILE_LD65)
  message(FATAL_ERROR "ca65 and ld65 (Debian package cc65) build the 5200 test programs: run tools/install-deps.sh")
endif()
set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(generated)
foreach(pair "bios5200;bios" "cart5200;cartridge")
  list(GET pair 0 base)
  list(GET pair 1 function)
  add_custom_command(
    OUTPUT ${out}/${base}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${VANTILE_CA65} -I ${dir} ${dir}/${base}.s -o ${out}/${base}.o
    COMMAND ${VANTILE_LD65} -C ${dir}/${base}.cfg ${out}/${base}.o -o ${out}/${base}.bin
    COMMAND ${CMAKE_COMMAND} -DINPUT=${out}/${base}.bin -DOUTPUT=${out}/${base}.cpp -DNAME=${function} -P ${dir}/Embed.cmake
    DEPENDS ${dir}/${base}.s ${dir}/${base}.cfg ${dir}/hw5200.inc ${dir}/Embed.cmake
    COMMENT "Assembling 5200 program ${base}"
    VERBATIM)
  list(APPEND generated ${out}/${base}.cpp)
endforeach()
add_library(vantile_atari5200_programs STATIC ${generated})
target_include_directories(vantile_atari5200_programs PUBLIC ${PROJECT_SOURCE_DIR})
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_atari5200_programs)
