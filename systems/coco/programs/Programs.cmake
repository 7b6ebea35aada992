# The project's own 6809 programs, assembled at build time with tools/as6809.py: the
# stand-in Color BASIC / Extended BASIC pair, Disk BASIC and Dragon ROM (also laid out as a BIOS
# folder, <build>/systems/coco/bios, for vantile-run --bios), the test programs and the
# demo cartridge <build>/games/vantile-demo.ccc. Compiled into
# vantile_coco_programs for the tests, fuzz programs and benchmark. Never installed.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(coco_as ${PROJECT_SOURCE_DIR}/tools/as6809.py)
set(coco_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(coco_out ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(coco_bios ${CMAKE_CURRENT_BINARY_DIR}/bios)

# vantile_coco_assemble(source output base size [defines...])
function(vantile_coco_assemble source output base size)
  set(defines)
  foreach(d ${ARGN})
    list(APPEND defines -D ${d})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${coco_out}
    COMMAND Python3::Interpreter ${coco_as} ${defines} --base ${base} --size ${size} -o ${output} ${coco_src}/${source}
    DEPENDS ${coco_src}/${source} ${coco_as}
    COMMENT "Assembling the 6809 program ${source}"
    VERBATIM)
endfunction()

vantile_coco_assemble(basic.asm ${coco_out}/bas12.rom 0xA000 0x2000 DRAGON=0)
vantile_coco_assemble(extbas.asm ${coco_out}/extbas11.rom 0x8000 0x2000)
vantile_coco_assemble(basic.asm ${coco_out}/d32.rom 0x8000 0x4000 DRAGON=1)
vantile_coco_assemble(cputest.asm ${coco_out}/cputest.bin 0x1000 0x400)
vantile_coco_assemble(loaded.asm ${coco_out}/loaded.bin 0x3000 0x100)
vantile_coco_assemble(demo.asm ${coco_out}/demo.ccc 0xC000 0x2000)
vantile_coco_assemble(disk.asm ${coco_out}/disk11.rom 0xC000 0x2000)
vantile_coco_assemble(diskrun.asm ${coco_out}/diskrun.bin 0x1E00 0x10)
vantile_coco_assemble(diskboot.asm ${coco_out}/diskboot.bin 0x2600 0x20)
vantile_coco_assemble(rwtest.asm ${coco_out}/rwtest.bin 0x3000 0x200)

set(VANTILE_COCO_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.ccc)
add_custom_command(
  OUTPUT ${VANTILE_COCO_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${CMAKE_COMMAND} -E copy ${coco_out}/demo.ccc ${VANTILE_COCO_DEMO}
  DEPENDS ${coco_out}/demo.ccc
  VERBATIM)

add_custom_command(
  OUTPUT ${coco_bios}/bas12.rom ${coco_bios}/extbas11.rom ${coco_bios}/d32.rom ${coco_bios}/disk11.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${coco_bios}
  COMMAND ${CMAKE_COMMAND} -E copy ${coco_out}/bas12.rom ${coco_out}/extbas11.rom ${coco_out}/d32.rom
          ${coco_out}/disk11.rom ${coco_bios}
  DEPENDS ${coco_out}/bas12.rom ${coco_out}/extbas11.rom ${coco_out}/d32.rom ${coco_out}/disk11.rom
  VERBATIM)

set(coco_generated)
foreach(pair "${coco_out}/bas12.rom;colorBASIC" "${coco_out}/extbas11.rom;extendedBASIC" "${coco_out}/d32.rom;dragonBASIC"
             "${coco_out}/cputest.bin;cpuTest" "${coco_out}/loaded.bin;loaded" "${VANTILE_COCO_DEMO};demo"
             "${coco_out}/disk11.rom;diskBASIC" "${coco_out}/diskrun.bin;diskRun" "${coco_out}/diskboot.bin;diskBoot"
             "${coco_out}/rwtest.bin;rwTest")
  list(GET pair 0 input)
  list(GET pair 1 function)
  add_custom_command(
    OUTPUT ${coco_out}/${function}.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${coco_out}/${function}.cpp -DNAME=${function} -P ${coco_src}/Embed.cmake
    DEPENDS ${input} ${coco_src}/Embed.cmake
    VERBATIM)
  list(APPEND coco_generated ${coco_out}/${function}.cpp)
endforeach()
add_library(vantile_coco_programs STATIC ${coco_generated} ${coco_bios}/bas12.rom)
target_include_directories(vantile_coco_programs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantile_coco_programs INTERFACE VANTILE_COCO_BIOS="${coco_bios}"
                           VANTILE_COCO_DEMO="${VANTILE_COCO_DEMO}")
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_coco_programs)
set(VANTILE_COCO_DEMO_FILE ${VANTILE_COCO_DEMO} CACHE INTERNAL "The built Color Computer demo cartridge")
add_custom_target(vantile_coco_demo DEPENDS ${VANTILE_COCO_DEMO} ${coco_bios}/bas12.rom)
