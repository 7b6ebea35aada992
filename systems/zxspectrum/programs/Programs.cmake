# The project's own Spectrum programs, assembled at build time with z80asm: the
# stand-in 48K and 128K ROMs (also laid out as a BIOS folder, <build>/systems/
# zxspectrum/bios, for vantile-run --bios) and the demo, which a build step turns into
# the bundled <build>/games/vantile-demo.tap and vantile-demo.z80. All of them are
# compiled into the library vantile_zxspectrum_programs for the tests, the fuzz
# programs and the benchmark. Never installed.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Spectrum programs: run tools/install-deps.sh")
endif()

set(zx_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(zx_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(zx_bios ${CMAKE_CURRENT_BINARY_DIR}/bios)
set(zx_common ${zx_src}/sysvars.asm ${zx_src}/keyscan.asm ${zx_src}/print.asm ${zx_src}/font.asm)

function(vantile_zx_assemble source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zx_out}
    COMMAND ${VANTILE_Z80ASM} -I ${zx_out} -I ${zx_src} -o ${output} ${zx_src}/${source}
    DEPENDS ${zx_src}/${source} ${zx_common} ${ARGN}
    COMMENT "Assembling the Spectrum program ${source}"
    VERBATIM)
endfunction()

vantile_zx_assemble(zx48.asm ${zx_out}/zx48.rom)
vantile_zx_assemble(zx128menu.asm ${zx_out}/zx128menu.bin)
vantile_zx_assemble(zx128.asm ${zx_out}/zx128.rom ${zx_out}/zx128menu.bin ${zx_out}/zx48.rom)
vantile_zx_assemble(demo.asm ${zx_out}/demo.bin)

# The demo's game files, made by a small host program.
add_executable(zx_demo_files ${zx_src}/DemoFiles.cpp)
target_include_directories(zx_demo_files PRIVATE ${PROJECT_SOURCE_DIR})
set(VANTILE_ZX_DEMO_TAP ${PROJECT_BINARY_DIR}/games/vantile-demo.tap)
set(VANTILE_ZX_DEMO_Z80 ${PROJECT_BINARY_DIR}/games/vantile-demo.z80)
add_custom_command(
  OUTPUT ${VANTILE_ZX_DEMO_TAP} ${VANTILE_ZX_DEMO_Z80}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND zx_demo_files ${zx_out}/demo.bin ${VANTILE_ZX_DEMO_TAP} ${VANTILE_ZX_DEMO_Z80}
  DEPENDS zx_demo_files ${zx_out}/demo.bin
  COMMENT "Making the Spectrum demo's tape and snapshot"
  VERBATIM)

# The stand-ins as a BIOS folder.
add_custom_command(
  OUTPUT ${zx_bios}/zx48.rom ${zx_bios}/zx128.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zx_bios}
  COMMAND ${CMAKE_COMMAND} -E copy ${zx_out}/zx48.rom ${zx_bios}/zx48.rom
  COMMAND ${CMAKE_COMMAND} -E copy ${zx_out}/zx128.rom ${zx_bios}/zx128.rom
  DEPENDS ${zx_out}/zx48.rom ${zx_out}/zx128.rom
  VERBATIM)

set(zx_generated)
foreach(pair "${zx_out}/zx48.rom;zx48" "${zx_out}/zx128.rom;zx128" "${zx_out}/demo.bin;demoBlock"
             "${VANTILE_ZX_DEMO_TAP};demoTap" "${VANTILE_ZX_DEMO_Z80};demoZ80")
  list(GET pair 0 input)
  list(GET pair 1 function)
  add_custom_command(
    OUTPUT ${zx_out}/${function}.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${zx_out}/${function}.cpp -DNAME=${function} -P ${zx_src}/Embed.cmake
    DEPENDS ${input} ${zx_src}/Embed.cmake
    VERBATIM)
  list(APPEND zx_generated ${zx_out}/${function}.cpp)
endforeach()
add_library(vantile_zxspectrum_programs STATIC ${zx_generated} ${zx_bios}/zx48.rom ${zx_bios}/zx128.rom)
target_include_directories(vantile_zxspectrum_programs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantile_zxspectrum_programs INTERFACE VANTILE_ZX_BIOS="${zx_bios}"
                           VANTILE_ZX_DEMO_TAP="${VANTILE_ZX_DEMO_TAP}" VANTILE_ZX_DEMO_Z80="${VANTILE_ZX_DEMO_Z80}")
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_zxspectrum_programs)
set(VANTILE_ZX_DEMO_FILE ${VANTILE_ZX_DEMO_TAP} CACHE INTERNAL "The built Spectrum demo tape")
