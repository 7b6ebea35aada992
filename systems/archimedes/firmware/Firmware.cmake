# The project's own Archimedes programs, assembled with the Debian ARM binutils
# (binutils-arm-none-eabi) in 26-bit ARM2 code: the stand-in RISC OS, laid out as a BIOS
# folder <build>/firmware/archimedes/aa310.zip for vantile-run --bios, and the demo disc
# <build>/games/vantile-demo-archimedes.adf. The stand-in serves tests, demo and benchmark only.
if(NOT VANTILE_ARM_AS OR NOT VANTILE_ARM_LD OR NOT VANTILE_ARM_OBJCOPY)
  message(FATAL_ERROR "arm-none-eabi-as, -ld and -objcopy (Debian package binutils-arm-none-eabi) build the Archimedes programs: run tools/install-deps.sh")
endif()

set(arc_src ${CMAKE_CURRENT_SOURCE_DIR}/firmware)
set(arc_obj ${CMAKE_CURRENT_BINARY_DIR}/firmware)
set(VANTILE_ARC_FIRMWARE ${PROJECT_BINARY_DIR}/firmware/archimedes)
set(arc_includes ${arc_src}/hardware.inc ${arc_src}/kbd.inc ${arc_src}/draw.inc)

function(vantile_arc_assemble name base)
  add_custom_command(
    OUTPUT ${arc_obj}/${name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arc_obj}
    COMMAND ${VANTILE_ARM_AS} -mcpu=arm2 -I ${arc_src} -o ${arc_obj}/${name}.o ${arc_src}/${name}.s
    COMMAND ${VANTILE_ARM_LD} -e 0 -Ttext=${base} -o ${arc_obj}/${name}.elf ${arc_obj}/${name}.o
    COMMAND ${VANTILE_ARM_OBJCOPY} -O binary ${arc_obj}/${name}.elf ${arc_obj}/${name}.bin
    DEPENDS ${arc_src}/${name}.s ${arc_includes}
    COMMENT "Assembling the Archimedes program ${name}.s"
    VERBATIM)
endfunction()

vantile_arc_assemble(riscos 0x3800000)
vantile_arc_assemble(demo 0x8000)

add_executable(arc_make_firmware ${arc_src}/MakeFirmware.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ADFSImage.cpp)
target_include_directories(arc_make_firmware PRIVATE ${PROJECT_SOURCE_DIR})
set(arc_chips ${arc_obj}/chips)
add_custom_command(
  OUTPUT ${VANTILE_ARC_FIRMWARE}/aa310.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${arc_chips}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTILE_ARC_FIRMWARE}
  COMMAND arc_make_firmware rom ${arc_obj}/riscos.bin ${arc_chips}
  COMMAND ${CMAKE_COMMAND} -E chdir ${arc_chips} ${CMAKE_COMMAND} -E tar cf ${VANTILE_ARC_FIRMWARE}/aa310.zip --format=zip
          0296,041-02.rom 0296,042-02.rom 0296,043-02.rom 0296,044-02.rom cmos_riscos3.bin
  DEPENDS arc_make_firmware ${arc_obj}/riscos.bin
  COMMENT "Making the Archimedes stand-in firmware set"
  VERBATIM)
set(VANTILE_ARC_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo-archimedes.adf)
add_custom_command(
  OUTPUT ${VANTILE_ARC_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND arc_make_firmware disc ${VANTILE_ARC_DEMO} ${arc_obj}/demo.bin
  DEPENDS arc_make_firmware ${arc_obj}/demo.bin
  COMMENT "Making the Archimedes demo disc"
  VERBATIM)
add_custom_target(vantile_archimedes_programs ALL DEPENDS ${VANTILE_ARC_FIRMWARE}/aa310.zip ${VANTILE_ARC_DEMO})
set(VANTILE_ARC_DEMO_FILE ${VANTILE_ARC_DEMO} CACHE INTERNAL "The built Archimedes demo disc")
add_custom_target(vantile_archimedes_demo)
add_dependencies(vantile_archimedes_demo vantile_archimedes_programs)
