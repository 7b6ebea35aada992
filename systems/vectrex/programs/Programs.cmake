# The project's own 6809 programs for the Vectrex, assembled at build time with
# tools/as6809.py: the stand-in system ROM (also laid out as a BIOS folder,
# <build>/systems/vectrex/bios, for vantile-run --bios) and the demo cartridge
# <build>/games/vantile-demo.vec. Compiled into vantile_vectrex_programs for the tests,
# fuzz programs and benchmark. The demo is also the bundled game (see ../CMakeLists.txt).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(vectrex_as ${PROJECT_SOURCE_DIR}/tools/as6809.py)
set(vectrex_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(vectrex_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(vectrex_bios ${CMAKE_CURRENT_BINARY_DIR}/bios)

function(vantile_vectrex_assemble source output base size)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vectrex_out}
    COMMAND Python3::Interpreter ${vectrex_as} --base ${base} --size ${size} -o ${output} ${vectrex_src}/${source}
    DEPENDS ${vectrex_src}/${source} ${vectrex_as}
    COMMENT "Assembling the 6809 program ${source}"
    VERBATIM)
endfunction()

vantile_vectrex_assemble(exec.asm ${vectrex_out}/exec_rom.bin 0xE000 0x2000)
vantile_vectrex_assemble(demo.asm ${vectrex_out}/demo.vec 0x0000 0x1000)

set(VANTILE_VECTREX_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.vec)
add_custom_command(
  OUTPUT ${VANTILE_VECTREX_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${CMAKE_COMMAND} -E copy ${vectrex_out}/demo.vec ${VANTILE_VECTREX_DEMO}
  DEPENDS ${vectrex_out}/demo.vec
  VERBATIM)

add_custom_command(
  OUTPUT ${vectrex_bios}/exec_rom.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vectrex_bios}
  COMMAND ${CMAKE_COMMAND} -E copy ${vectrex_out}/exec_rom.bin ${vectrex_bios}
  DEPENDS ${vectrex_out}/exec_rom.bin
  VERBATIM)

set(vectrex_generated)
foreach(pair "${vectrex_out}/exec_rom.bin;execROM" "${VANTILE_VECTREX_DEMO};demo")
  list(GET pair 0 input)
  list(GET pair 1 function)
  add_custom_command(
    OUTPUT ${vectrex_out}/${function}.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${vectrex_out}/${function}.cpp -DNAME=${function} -P ${vectrex_src}/Embed.cmake
    DEPENDS ${input} ${vectrex_src}/Embed.cmake
    VERBATIM)
  list(APPEND vectrex_generated ${vectrex_out}/${function}.cpp)
endforeach()
add_library(vantile_vectrex_programs STATIC ${vectrex_generated} ${vectrex_bios}/exec_rom.bin)
target_include_directories(vantile_vectrex_programs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantile_vectrex_programs INTERFACE VANTILE_VECTREX_BIOS="${vectrex_bios}"
                           VANTILE_VECTREX_DEMO="${VANTILE_VECTREX_DEMO}")
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_vectrex_programs)
set(VANTILE_VECTREX_DEMO_FILE ${VANTILE_VECTREX_DEMO} CACHE INTERNAL "The built Vectrex demo cartridge")
add_custom_target(vantile_vectrex_demo DEPENDS ${VANTILE_VECTREX_DEMO} ${vectrex_bios}/exec_rom.bin)
