# The project's own GX4000 program, assembled at build time with z80asm and wrapped
# into the bundled cartridge <build>/games/vantile-demo.cpr by a small host program.
# Also compiled into vantile_amstradcpc_programs for the tests. Never installed.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Amstrad programs: run tools/install-deps.sh")
endif()

set(cpc_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(cpc_out ${CMAKE_CURRENT_BINARY_DIR}/programs)

add_custom_command(
  OUTPUT ${cpc_out}/gx4000demo.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cpc_out}
  COMMAND ${VANTILE_Z80ASM} -o ${cpc_out}/gx4000demo.bin ${cpc_src}/gx4000demo.asm
  DEPENDS ${cpc_src}/gx4000demo.asm
  COMMENT "Assembling the GX4000 demo"
  VERBATIM)

add_executable(cpc_make_cartridge ${cpc_src}/MakeCartridge.cpp)
set(VANTILE_GX4000_DEMO_CPR ${PROJECT_BINARY_DIR}/games/vantile-demo.cpr)
add_custom_command(
  OUTPUT ${VANTILE_GX4000_DEMO_CPR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND cpc_make_cartridge ${cpc_out}/gx4000demo.bin ${VANTILE_GX4000_DEMO_CPR}
  DEPENDS cpc_make_cartridge ${cpc_out}/gx4000demo.bin
  COMMENT "Making the GX4000 demo cartridge"
  VERBATIM)

add_custom_command(
  OUTPUT ${cpc_out}/demoCartridge.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VANTILE_GX4000_DEMO_CPR} -DOUTPUT=${cpc_out}/demoCartridge.cpp -DNAME=demoCartridge
          -P ${cpc_src}/Embed.cmake
  DEPENDS ${VANTILE_GX4000_DEMO_CPR} ${cpc_src}/Embed.cmake
  VERBATIM)
# The CPC 6128 demo: the same kind of program as an AMSDOS file on a data-format disc,
# <build>/games/vantile-demo-cpc.dsk (the Apple IIe's demo disc owns vantile-demo.dsk).
add_custom_command(
  OUTPUT ${cpc_out}/cpcdemo.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cpc_out}
  COMMAND ${VANTILE_Z80ASM} -o ${cpc_out}/cpcdemo.bin ${cpc_src}/cpcdemo.asm
  DEPENDS ${cpc_src}/cpcdemo.asm
  COMMENT "Assembling the CPC demo"
  VERBATIM)
add_executable(cpc_make_disc ${cpc_src}/MakeDisc.cpp)
target_include_directories(cpc_make_disc PRIVATE ${PROJECT_SOURCE_DIR})
set(VANTILE_CPC_DEMO_DSK ${PROJECT_BINARY_DIR}/games/vantile-demo-cpc.dsk)
add_custom_command(
  OUTPUT ${VANTILE_CPC_DEMO_DSK}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND cpc_make_disc ${cpc_out}/cpcdemo.bin ${VANTILE_CPC_DEMO_DSK}
  DEPENDS cpc_make_disc ${cpc_out}/cpcdemo.bin
  COMMENT "Making the CPC demo disc"
  VERBATIM)
add_custom_command(
  OUTPUT ${cpc_out}/demoDisc.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VANTILE_CPC_DEMO_DSK} -DOUTPUT=${cpc_out}/demoDisc.cpp -DNAME=demoDisc
          -P ${cpc_src}/Embed.cmake
  DEPENDS ${VANTILE_CPC_DEMO_DSK} ${cpc_src}/Embed.cmake
  VERBATIM)

# A test program: a busy loop with interrupts that moves HSYNC and the line length.
add_custom_command(
  OUTPUT ${cpc_out}/busyvideo.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cpc_out}
  COMMAND ${VANTILE_Z80ASM} -o ${cpc_out}/busyvideo.bin ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/busyvideo.asm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/busyvideo.asm
  VERBATIM)
add_custom_command(
  OUTPUT ${cpc_out}/busyVideo.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${cpc_out}/busyvideo.bin -DOUTPUT=${cpc_out}/busyVideo.cpp -DNAME=busyVideo
          -P ${cpc_src}/Embed.cmake
  DEPENDS ${cpc_out}/busyvideo.bin ${cpc_src}/Embed.cmake
  VERBATIM)

add_library(vantile_amstradcpc_programs STATIC ${cpc_out}/demoCartridge.cpp ${cpc_out}/demoDisc.cpp
            ${cpc_out}/busyVideo.cpp)
target_include_directories(vantile_amstradcpc_programs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantile_amstradcpc_programs INTERFACE VANTILE_GX4000_DEMO_CPR="${VANTILE_GX4000_DEMO_CPR}")
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_amstradcpc_programs)
set(VANTILE_GX4000_DEMO_FILE ${VANTILE_GX4000_DEMO_CPR} CACHE INTERNAL "The built GX4000 demo cartridge")
set(VANTILE_CPC_DEMO_FILE ${VANTILE_CPC_DEMO_DSK} CACHE INTERNAL "The built CPC demo disc")

# Stand-in firmware of the project's own for the CPC 6128 tests, also laid out as a
# bios folder (<build>/systems/amstradcpc/programs/cpc-bios) for vantile-run --bios.
set(cpc_bios ${cpc_out}/cpc-bios)
add_custom_command(
  OUTPUT ${cpc_bios}/cpc6128.rom ${cpc_bios}/amsdos.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cpc_bios}
  COMMAND ${VANTILE_Z80ASM} -I ${cpc_src} -o ${cpc_bios}/cpc6128.rom ${cpc_src}/standin-cpc6128.asm
  COMMAND ${VANTILE_Z80ASM} -o ${cpc_bios}/amsdos.rom ${cpc_src}/standin-amsdos.asm
  DEPENDS ${cpc_src}/standin-cpc6128.asm ${cpc_src}/standin-os.asm ${cpc_src}/standin-basic.asm
          ${cpc_src}/standin-amsdos.asm
  COMMENT "Assembling the stand-in CPC 6128 firmware"
  VERBATIM)
foreach(rom cpc6128 amsdos)
  add_custom_command(
    OUTPUT ${cpc_out}/${rom}Standin.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${cpc_bios}/${rom}.rom -DOUTPUT=${cpc_out}/${rom}Standin.cpp -DNAME=${rom}Standin
            -P ${cpc_src}/Embed.cmake
    DEPENDS ${cpc_bios}/${rom}.rom ${cpc_src}/Embed.cmake
    VERBATIM)
endforeach()
target_sources(vantile_amstradcpc_programs PRIVATE ${cpc_out}/cpc6128Standin.cpp ${cpc_out}/amsdosStandin.cpp)
target_compile_definitions(vantile_amstradcpc_programs INTERFACE VANTILE_CPC_STANDIN_BIOS="${cpc_bios}")
# The demos and the stand-in bios folder, for the app's demo library and screenshots.
add_custom_target(vantile_amstradcpc_demo ALL
  DEPENDS ${VANTILE_GX4000_DEMO_CPR} ${VANTILE_CPC_DEMO_DSK} ${cpc_bios}/cpc6128.rom ${cpc_bios}/amsdos.rom)
