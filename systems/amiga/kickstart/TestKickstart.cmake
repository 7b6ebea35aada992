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
# The test disks' 68000 programs: each assembled and linked at its load address.
function(amiga_disk_program name address comment)
  set(out ${amiga_kick_dir}/${name}.bin)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/${name}.s)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${amiga_kick_dir}
    COMMAND ${VANTILE_M68K_AS} -m68000 ${src} -o ${amiga_kick_dir}/${name}.o
    COMMAND ${VANTILE_M68K_LD} -e ${address} -Ttext=${address} --oformat=binary ${amiga_kick_dir}/${name}.o -o ${out}
    DEPENDS ${src}
    COMMENT "Assembling the Amiga test disks' ${comment}"
    VERBATIM)
endfunction()
set(VANTILE_AMIGA_DISKPROG ${amiga_kick_dir}/diskprog.bin)
amiga_disk_program(diskprog 0x880C "boot program")
set(VANTILE_AMIGA_DOSBOOT ${amiga_kick_dir}/dosboot.bin)
amiga_disk_program(dosboot 0 "standard boot block")
set(VANTILE_AMIGA_BOOTLOAD ${amiga_kick_dir}/bootload.bin)
amiga_disk_program(bootload 0 "loading boot block")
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
