# The demo floppy <build>/games/vantile-demo.adf: boot block and main program
# assembled with m68k-linux-gnu-as, put on a disk by amiga_make_disk.
add_executable(amiga_make_disk ${CMAKE_CURRENT_SOURCE_DIR}/demo/MakeDisk.cpp)
set(amiga_demo_dir ${CMAKE_CURRENT_BINARY_DIR}/demo)
set(VANTILE_AMIGA_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.adf)
add_custom_command(
  OUTPUT ${VANTILE_AMIGA_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_demo_dir} ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_M68K_AS} -m68000 ${CMAKE_CURRENT_SOURCE_DIR}/demo/boot.s -o ${amiga_demo_dir}/boot.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${amiga_demo_dir}/boot.o -o ${amiga_demo_dir}/boot.bin
  COMMAND ${VANTILE_M68K_AS} -m68000 ${CMAKE_CURRENT_SOURCE_DIR}/demo/main.s -o ${amiga_demo_dir}/main.o
  COMMAND ${VANTILE_M68K_LD} -e 0x40000 -Ttext=0x40000 --oformat=binary ${amiga_demo_dir}/main.o -o ${amiga_demo_dir}/main.bin
  COMMAND $<TARGET_FILE:amiga_make_disk> ${amiga_demo_dir}/boot.bin ${amiga_demo_dir}/main.bin ${VANTILE_AMIGA_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/boot.s ${CMAKE_CURRENT_SOURCE_DIR}/demo/main.s amiga_make_disk
  COMMENT "Building the Amiga demo disk"
  VERBATIM)
# The test Kickstart as a BIOS folder for trying the demo without the user's ROM.
set(amiga_firmware_dir ${PROJECT_BINARY_DIR}/firmware/amiga)
add_custom_command(
  OUTPUT ${amiga_firmware_dir}/amiga-os-130.rom ${amiga_firmware_dir}/amiga-os-310-a1200.rom
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_firmware_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${VANTILE_AMIGA_TESTKICK} ${amiga_firmware_dir}/amiga-os-130.rom
  # the A1200's Kickstart is a 512 KiB file: the 256 KiB image twice, as it mirrors
  COMMAND sh -c "cat '${VANTILE_AMIGA_TESTKICK_020}' '${VANTILE_AMIGA_TESTKICK_020}' > '${amiga_firmware_dir}/amiga-os-310-a1200.rom'"
  DEPENDS ${VANTILE_AMIGA_TESTKICK} ${VANTILE_AMIGA_TESTKICK_020}
  VERBATIM)
add_custom_target(vantile_amiga_demo ALL DEPENDS ${VANTILE_AMIGA_DEMO} ${amiga_firmware_dir}/amiga-os-130.rom)
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_demo)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_DEMO="${VANTILE_AMIGA_DEMO}")
endif()
