# The project's own CD-i programs: the stand-in system ROM (firmware/cdi200.s, 524,288
# bytes at 0x400000, assembled with the Debian m68k binutils), laid out as a BIOS folder
# <build>/firmware/cdi/cdi200.rom for vantile-run --bios, and the demo disc
# <build>/games/vantile-demo-cdi.cue (+ .bin) written by a small host program. The
# stand-in serves tests, demo and benchmark only. Target vantile_cdi_programs.
# For the full-motion tests: the stand-in cartridge ROM (firmware/dvc.s, 131,072 bytes at
# 0xE40000, as the processor sees it) and a disc carrying tests/data/fmv.mpg
# (<build>/systems/cdi/fmv/vantile-fmv-cdi.cue).
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD OR NOT VANTILE_M68K_OBJCOPY)
  message(FATAL_ERROR "m68k-linux-gnu-as, -ld and -objcopy (Debian package binutils-m68k-linux-gnu) build the CD-i stand-in ROM: run tools/install-deps.sh")
endif()

set(cdi_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(cdi_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_CDI_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/cdi)
add_custom_command(
  OUTPUT ${VANTILE_CDI_FIRMWARE}/cdi200.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cdi_obj} ${VANTILE_CDI_FIRMWARE}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${cdi_src}/cdi200.s -o ${cdi_obj}/cdi200.o
  COMMAND ${VANTILE_M68K_LD} -T ${cdi_src}/rom.ld --defsym=base=0x400000 ${cdi_obj}/cdi200.o -o ${cdi_obj}/cdi200.elf
  COMMAND ${VANTILE_M68K_OBJCOPY} -O binary --gap-fill=0xFF --pad-to=0x480000 ${cdi_obj}/cdi200.elf
          ${VANTILE_CDI_FIRMWARE}/cdi200.rom
  DEPENDS ${cdi_src}/cdi200.s ${cdi_src}/rom.ld
  COMMENT "Assembling the CD-i stand-in system ROM"
  VERBATIM)
add_custom_command(
  OUTPUT ${VANTILE_CDI_FIRMWARE}/dvc.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cdi_obj} ${VANTILE_CDI_FIRMWARE}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${cdi_src}/dvc.s -o ${cdi_obj}/dvc.o
  COMMAND ${VANTILE_M68K_LD} -T ${cdi_src}/rom.ld --defsym=base=0xE40000 ${cdi_obj}/dvc.o -o ${cdi_obj}/dvc.elf
  COMMAND ${VANTILE_M68K_OBJCOPY} -O binary --gap-fill=0xFF --pad-to=0xE60000 ${cdi_obj}/dvc.elf
          ${VANTILE_CDI_FIRMWARE}/dvc.rom
  DEPENDS ${cdi_src}/dvc.s ${cdi_src}/rom.ld
  COMMENT "Assembling the CD-i stand-in cartridge ROM"
  VERBATIM)

add_executable(cdi_make_demo_disc ${CMAKE_CURRENT_SOURCE_DIR}/demo/MakeDemoDisc.cpp)
target_include_directories(cdi_make_demo_disc PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(cdi_make_demo_disc PRIVATE vantile_cdi vantile_cdimage_testing)
set(VANTILE_CDI_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo-cdi.cue)
add_custom_command(
  OUTPUT ${VANTILE_CDI_DEMO} ${PROJECT_BINARY_DIR}/games/vantile-demo-cdi.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND cdi_make_demo_disc ${PROJECT_BINARY_DIR}/games vantile-demo-cdi
  DEPENDS cdi_make_demo_disc
  COMMENT "Writing the CD-i demo disc"
  VERBATIM)
set(VANTILE_CDI_FMV ${CMAKE_CURRENT_BINARY_DIR}/fmv/vantile-fmv-cdi.cue)
add_custom_command(
  OUTPUT ${VANTILE_CDI_FMV} ${CMAKE_CURRENT_BINARY_DIR}/fmv/vantile-fmv-cdi.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fmv
  COMMAND cdi_make_demo_disc ${CMAKE_CURRENT_BINARY_DIR}/fmv vantile-fmv-cdi ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/fmv.mpg
  DEPENDS cdi_make_demo_disc ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/fmv.mpg
  COMMENT "Writing the CD-i full-motion test disc"
  VERBATIM)
add_custom_target(vantile_cdi_programs ALL DEPENDS ${VANTILE_CDI_FIRMWARE}/cdi200.rom ${VANTILE_CDI_FIRMWARE}/dvc.rom
                                                   ${VANTILE_CDI_DEMO} ${VANTILE_CDI_FMV})
add_custom_target(vantile_cdi_demo)
add_dependencies(vantile_cdi_demo vantile_cdi_programs)
set(VANTILE_CDI_DEMO_FILE ${VANTILE_CDI_DEMO} CACHE INTERNAL "The built CD-i demo disc")
set(VANTILE_CDI_FIRMWARE_DIR ${VANTILE_CDI_FIRMWARE} CACHE INTERNAL "The CD-i stand-in ROM folder")

foreach(target vantile_cdi_tests fuzz_CDiCoreStateFuzz fuzz_CDiFirmwareFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_cdi_programs)
    target_compile_definitions(${target} PRIVATE VANTILE_CDI_FIRMWARE="${VANTILE_CDI_FIRMWARE}"
                                                 VANTILE_CDI_DEMO="${VANTILE_CDI_DEMO}"
                                                 VANTILE_CDI_FMV="${VANTILE_CDI_FMV}"
                                                 VANTILE_CDI_FMV_STREAM="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/fmv.mpg")
  endif()
endforeach()
