# The 32X test cartridge, assembled at build time: the two SH-2 programs with the SH
# binutils, then the 68000 side, which takes them in (<build>/.../32x/programs/mars.32x,
# target vantile_mars32x_programs). Tests find it through VANTILE_MARS_PROGRAMS.
if(NOT VANTILE_SH_AS OR NOT VANTILE_SH_LD OR NOT VANTILE_SH_OBJCOPY)
  message(FATAL_ERROR "sh-elf-as, -ld and -objcopy (Debian package binutils-sh-elf) build the 32X test cartridge: run tools/install-deps.sh")
endif()

set(mars_dir ${CMAKE_CURRENT_BINARY_DIR}/programs)
set(mars_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs)
set(mars_bins)
foreach(cpu master slave)
  if(cpu STREQUAL "master")
    set(at 0x02001000)
  else()
    set(at 0x02003000)
  endif()
  add_custom_command(
    OUTPUT ${mars_dir}/mars_${cpu}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${mars_dir}
    COMMAND ${VANTILE_SH_AS} --isa=sh2 --big ${mars_src}/${cpu}.s -o ${mars_dir}/${cpu}.o
    COMMAND ${VANTILE_SH_LD} -EB -e _start -Ttext=${at} ${mars_dir}/${cpu}.o -o ${mars_dir}/${cpu}.elf
    COMMAND ${VANTILE_SH_OBJCOPY} -O binary -j .text ${mars_dir}/${cpu}.elf ${mars_dir}/mars_${cpu}.bin
    DEPENDS ${mars_src}/${cpu}.s
    COMMENT "Assembling the 32X test program (${cpu} SH-2)"
    VERBATIM)
  list(APPEND mars_bins ${mars_dir}/mars_${cpu}.bin)
endforeach()
add_custom_command(
  OUTPUT ${mars_dir}/mars.32x
  COMMAND ${VANTILE_M68K_AS} -m68000 -I ${mars_dir} ${mars_src}/mars.s -o ${mars_dir}/mars.o
  COMMAND ${VANTILE_M68K_LD} -e 0 -Ttext=0 --oformat=binary ${mars_dir}/mars.o -o ${mars_dir}/mars.32x
  DEPENDS ${mars_src}/mars.s ${mars_bins}
  COMMENT "Assembling the 32X test cartridge"
  VERBATIM)
add_custom_target(vantile_mars32x_programs ALL DEPENDS ${mars_dir}/mars.32x)

foreach(target vantile_mars32x_tests)
  if(TARGET ${target})
    add_dependencies(${target} vantile_mars32x_programs)
    target_compile_definitions(${target} PRIVATE VANTILE_MARS_PROGRAMS="${mars_dir}")
  endif()
endforeach()
