# The project's own CP1610 programs for the Intellivision, assembled at build time with
# tools/ascp1610.py: the stand-in executive and graphics ROMs (also laid out as a BIOS
# folder, <build>/systems/intellivision/bios, for vantile --bios), the demo cartridge
# <build>/games/vantile-demo.int and the test programs of tests/programs. Compiled into
# vantile_intellivision_programs for the tests, fuzz programs and benchmark. Never installed.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(intv_as ${PROJECT_SOURCE_DIR}/tools/ascp1610.py)
set(intv_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(intv_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(intv_bios ${CMAKE_CURRENT_BINARY_DIR}/bios)

function(vantile_intv_assemble source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${intv_out}
    COMMAND Python3::Interpreter ${intv_as} ${ARGN} -o ${output} ${source}
    DEPENDS ${source} ${intv_as}
    COMMENT "Assembling the CP1610 program ${source}"
    VERBATIM)
endfunction()

vantile_intv_assemble(${intv_src}/exec.asm ${intv_out}/exec.bin)
vantile_intv_assemble(${intv_src}/demo.asm ${intv_out}/demo.int --intellicart)
vantile_intv_assemble(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/arithmetic.asm ${intv_out}/arithmetic.bin)
vantile_intv_assemble(${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/frames.asm ${intv_out}/frames.bin)
add_custom_command(
  OUTPUT ${intv_out}/grom.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${intv_out}
  COMMAND Python3::Interpreter ${intv_src}/grom.py ${intv_out}/grom.bin
  DEPENDS ${intv_src}/grom.py
  COMMENT "Drawing the stand-in graphics ROM"
  VERBATIM)

set(VANTILE_INTV_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.int)
add_custom_command(
  OUTPUT ${VANTILE_INTV_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${CMAKE_COMMAND} -E copy ${intv_out}/demo.int ${VANTILE_INTV_DEMO}
  DEPENDS ${intv_out}/demo.int
  VERBATIM)
add_custom_command(
  OUTPUT ${intv_bios}/exec.bin ${intv_bios}/grom.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${intv_bios}
  COMMAND ${CMAKE_COMMAND} -E copy ${intv_out}/exec.bin ${intv_out}/grom.bin ${intv_bios}
  DEPENDS ${intv_out}/exec.bin ${intv_out}/grom.bin
  VERBATIM)

set(intv_generated)
foreach(pair "${intv_out}/exec.bin;exec" "${intv_out}/grom.bin;grom" "${VANTILE_INTV_DEMO};demo"
             "${intv_out}/arithmetic.bin;arithmetic" "${intv_out}/frames.bin;frames")
  list(GET pair 0 input)
  list(GET pair 1 function)
  add_custom_command(
    OUTPUT ${intv_out}/${function}.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${intv_out}/${function}.cpp -DNAME=${function} -P ${intv_src}/Embed.cmake
    DEPENDS ${input} ${intv_src}/Embed.cmake
    VERBATIM)
  list(APPEND intv_generated ${intv_out}/${function}.cpp)
endforeach()
add_library(vantile_intellivision_programs STATIC ${intv_generated} ${intv_bios}/exec.bin)
target_include_directories(vantile_intellivision_programs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantile_intellivision_programs INTERFACE VANTILE_INTV_BIOS="${intv_bios}"
                           VANTILE_INTV_DEMO="${VANTILE_INTV_DEMO}")
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_intellivision_programs)
set(VANTILE_INTV_DEMO_FILE ${VANTILE_INTV_DEMO} CACHE INTERNAL "The built Intellivision demo cartridge")
add_custom_target(vantile_intellivision_demo DEPENDS ${VANTILE_INTV_DEMO} ${intv_bios}/exec.bin)
