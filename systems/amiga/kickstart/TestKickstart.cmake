# The test Kickstart, assembled at build time: one image for the 68000 models and one
# for the 68020 models. Tests see their paths as VANTILE_AMIGA_TESTKICK(_020).
if(NOT VANTILE_M68K_AS OR NOT VANTILE_M68K_LD)
  message(FATAL_ERROR "m68k-linux-gnu-as and -ld (Debian package binutils-m68k-linux-gnu) build the Amiga test Kickstart: run tools/install-deps.sh")
endif()
set(amiga_kick_dir ${CMAKE_CURRENT_BINARY_DIR}/kickstart)
set(VANTILE_AMIGA_TESTKICK ${amiga_kick_dir}/testkick.rom)
set(VANTILE_AMIGA_TESTKICK_020 ${amiga_kick_dir}/testkick020.rom)
set(amiga_kick_src ${CMAKE_CURRENT_SOURCE_DIR}/kickstart/testkick.s)
add_custom_command(
  OUTPUT ${VANTILE_AMIGA_TESTKICK} ${VANTILE_AMIGA_TESTKICK_020}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_kick_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${amiga_kick_src} -o ${amiga_kick_dir}/testkick.o
  COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_kick_dir}/testkick.o -o ${VANTILE_AMIGA_TESTKICK}
  COMMAND ${VANTILE_M68K_AS} -mcpu=68020 --defsym CPU020=1 ${amiga_kick_src} -o ${amiga_kick_dir}/testkick020.o
  COMMAND ${VANTILE_M68K_LD} -e 0xF80000 -Ttext=0xF80000 --oformat=binary ${amiga_kick_dir}/testkick020.o -o ${VANTILE_AMIGA_TESTKICK_020}
  DEPENDS ${amiga_kick_src}
  COMMENT "Assembling the Amiga test Kickstart"
  VERBATIM)
set(VANTILE_AMIGA_DISKPROG ${amiga_kick_dir}/diskprog.bin)
set(amiga_diskprog_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/diskprog.s)
add_custom_command(
  OUTPUT ${VANTILE_AMIGA_DISKPROG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_kick_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${amiga_diskprog_src} -o ${amiga_kick_dir}/diskprog.o
  COMMAND ${VANTILE_M68K_LD} -e 0x880C -Ttext=0x880C --oformat=binary ${amiga_kick_dir}/diskprog.o -o ${VANTILE_AMIGA_DISKPROG}
  DEPENDS ${amiga_diskprog_src}
  COMMENT "Assembling the Amiga test disks' boot program"
  VERBATIM)
set(VANTILE_AMIGA_DOSBOOT ${amiga_kick_dir}/dosboot.bin)
set(amiga_dosboot_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/dosboot.s)
add_custom_command(
  OUTPUT ${VANTILE_AMIGA_DOSBOOT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_kick_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${amiga_dosboot_src} -o ${amiga_kick_dir}/dosboot.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${amiga_kick_dir}/dosboot.o -o ${VANTILE_AMIGA_DOSBOOT}
  DEPENDS ${amiga_dosboot_src}
  COMMENT "Assembling the Amiga test disks' standard boot block"
  VERBATIM)
set(VANTILE_AMIGA_BOOTLOAD ${amiga_kick_dir}/bootload.bin)
set(amiga_bootload_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/bootload.s)
add_custom_command(
  OUTPUT ${VANTILE_AMIGA_BOOTLOAD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_kick_dir}
  COMMAND ${VANTILE_M68K_AS} -m68000 ${amiga_bootload_src} -o ${amiga_kick_dir}/bootload.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${amiga_kick_dir}/bootload.o -o ${VANTILE_AMIGA_BOOTLOAD}
  DEPENDS ${amiga_bootload_src}
  COMMENT "Assembling the Amiga test disks' loading boot block"
  VERBATIM)
add_custom_target(vantile_amiga_testkick ALL DEPENDS ${VANTILE_AMIGA_TESTKICK} ${VANTILE_AMIGA_TESTKICK_020} ${VANTILE_AMIGA_DISKPROG}
                  ${VANTILE_AMIGA_DOSBOOT} ${VANTILE_AMIGA_BOOTLOAD})
if(TARGET vantile_amiga_tests)
  add_dependencies(vantile_amiga_tests vantile_amiga_testkick)
  target_compile_definitions(vantile_amiga_tests PRIVATE VANTILE_AMIGA_TESTKICK="${VANTILE_AMIGA_TESTKICK}"
                                                         VANTILE_AMIGA_TESTKICK_020="${VANTILE_AMIGA_TESTKICK_020}"
                                                         VANTILE_AMIGA_DISKPROG="${VANTILE_AMIGA_DISKPROG}"
                                                         VANTILE_AMIGA_DOSBOOT="${VANTILE_AMIGA_DOSBOOT}"
                                                         VANTILE_AMIGA_BOOTLOAD="${VANTILE_AMIGA_BOOTLOAD}")
endif()
