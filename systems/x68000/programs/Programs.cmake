# The stand-in firmware of the tests, demo and benchmark, built at build time: an IPL
# ROM (programs/ipl.s, 131,072 bytes, reset vectors at 0x10000) and a character ROM
# (programs/cgrom.s, 786,432 bytes), also laid out as a BIOS folder
# <build>/bios/x68000/{iplrom,cgrom}.dat for vantile-run --bios. Target
# vantile_x68000_firmware; tests find them through VANTILE_X68K_FIRMWARE.
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD OR NOT VANTILE_M68K_OBJCOPY)
  message(FATAL_ERROR "m68k-linux-gnu-as, -ld and -objcopy (Debian package binutils-m68k-linux-gnu) build the X68000 stand-in firmware: run tools/install-deps.sh")
endif()

set(x68k_fw_dir ${PROJECT_BINARY_DIR}/bios/x68000)
set(x68k_obj_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(x68k_src ${CMAKE_CURRENT_SOURCE_DIR}/programs)
set(x68k_outputs)
foreach(rom ipl cgrom)
  if(rom STREQUAL "ipl")
    set(out ${x68k_fw_dir}/iplrom.dat)
    set(base 0xFE0000)
  else()
    set(out ${x68k_fw_dir}/cgrom.dat)
    set(base 0xF00000)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${x68k_fw_dir} ${x68k_obj_dir}
    COMMAND ${VANTILE_M68K_AS} -m68000 -I ${x68k_src} ${x68k_src}/${rom}.s -o ${x68k_obj_dir}/${rom}.o
    COMMAND ${VANTILE_M68K_LD} -T ${x68k_src}/rom.ld --defsym=base=${base} ${x68k_obj_dir}/${rom}.o -o ${x68k_obj_dir}/${rom}.elf
    COMMAND ${VANTILE_M68K_OBJCOPY} -O binary ${x68k_obj_dir}/${rom}.elf ${out}
    DEPENDS ${x68k_src}/${rom}.s ${x68k_src}/rom.ld ${x68k_src}/x68k.inc ${x68k_src}/screen.s ${x68k_src}/demo.s
    COMMENT "Assembling the X68000 stand-in ${rom}"
    VERBATIM)
  list(APPEND x68k_outputs ${out})
endforeach()
add_custom_target(vantile_x68000_firmware ALL DEPENDS ${x68k_outputs})
set(VANTILE_X68K_FIRMWARE_DIR ${x68k_fw_dir} CACHE INTERNAL "The X68000 stand-in firmware")

foreach(target vantile_x68000_tests fuzz_X68kVideoStateFuzz fuzz_X68kStateFuzz fuzz_X68kBatteryFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_x68000_firmware)
    target_compile_definitions(${target} PRIVATE VANTILE_X68K_FIRMWARE="${x68k_fw_dir}")
  endif()
endforeach()

# The disk test programs (programs/disktest.s, linked at 0x2000 where the IPL loads the
# boot sector): the tests put the binary on the XDF and DIM images they build.
set(x68k_disktest ${x68k_obj_dir}/disktest.bin)
add_custom_command(
  OUTPUT ${x68k_disktest}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${x68k_obj_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 -I ${x68k_src} ${x68k_src}/disktest.s -o ${x68k_obj_dir}/disktest.o
  COMMAND ${VANTILE_M68K_LD} -T ${x68k_src}/rom.ld --defsym=base=0x2000 ${x68k_obj_dir}/disktest.o -o ${x68k_obj_dir}/disktest.elf
  COMMAND ${VANTILE_M68K_OBJCOPY} -O binary ${x68k_obj_dir}/disktest.elf ${x68k_disktest}
  DEPENDS ${x68k_src}/disktest.s ${x68k_src}/rom.ld ${x68k_src}/x68k.inc
  COMMENT "Assembling the X68000 disk test programs"
  VERBATIM)
add_custom_target(vantile_x68000_disktest ALL DEPENDS ${x68k_disktest})
if(TARGET vantile_x68000_tests)
  add_dependencies(vantile_x68000_tests vantile_x68000_disktest)
  target_compile_definitions(vantile_x68000_tests PRIVATE VANTILE_X68K_DISKTEST="${x68k_disktest}")
endif()
