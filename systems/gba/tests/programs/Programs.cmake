# Test programs in ARM/Thumb assembly, assembled at build time into .gba images with the
# project's own start-up code and linker script. Tests see the folder as
# VANTILE_GBA_PROGRAMS.
if(NOT VANTILE_ARM_AS OR NOT VANTILE_ARM_LD OR NOT VANTILE_ARM_OBJCOPY)
  message(FATAL_ERROR "binutils-arm-none-eabi builds the Game Boy Advance programs: run tools/install-deps.sh")
endif()

# vantile_gba_program(SOURCE OUTPUT): one program from crt.s and SOURCE.
function(vantile_gba_program source output)
  get_filename_component(base ${source} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/gbaprog)
  set(crt ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/crt.s)
  set(ld ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/gba.ld)
  file(GLOB includes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.inc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VANTILE_ARM_AS} -march=armv4t -mcpu=arm7tdmi -I ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs ${crt} -o ${dir}/${base}_crt.o
    COMMAND ${VANTILE_ARM_AS} -march=armv4t -mcpu=arm7tdmi -I ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs ${source} -o ${dir}/${base}.o
    COMMAND ${VANTILE_ARM_LD} -T ${ld} ${dir}/${base}_crt.o ${dir}/${base}.o -o ${dir}/${base}.elf
    COMMAND ${VANTILE_ARM_OBJCOPY} -O binary ${dir}/${base}.elf ${output}
    DEPENDS ${source} ${crt} ${ld} ${includes}
    COMMENT "Assembling the Game Boy Advance program ${base}"
    VERBATIM)
endfunction()

set(VANTILE_GBA_PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/gbaprog)
file(GLOB gba_program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/t_*.s
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/b_*.s)
set(gba_program_outputs)
foreach(src ${gba_program_sources})
  get_filename_component(base ${src} NAME_WE)
  vantile_gba_program(${src} ${VANTILE_GBA_PROGRAMS}/${base}.gba)
  list(APPEND gba_program_outputs ${VANTILE_GBA_PROGRAMS}/${base}.gba)
endforeach()
add_custom_target(vantile_gba_programs ALL DEPENDS ${gba_program_outputs})
set(VANTILE_GBA_PROGRAMS_DIR ${VANTILE_GBA_PROGRAMS} CACHE INTERNAL "The Game Boy Advance test programs' folder")

set(VANTILE_GBA_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.gba)
set(VANTILE_GBA_DEMO_FILE ${VANTILE_GBA_DEMO} CACHE INTERNAL "The built Game Boy Advance demo program")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/games)
vantile_gba_program(${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.s ${VANTILE_GBA_DEMO})
add_custom_target(vantile_gba_demo ALL DEPENDS ${VANTILE_GBA_DEMO})

if(TARGET vantile_gba_tests)
  add_dependencies(vantile_gba_tests vantile_gba_programs vantile_gba_demo)
  target_compile_definitions(vantile_gba_tests PRIVATE VANTILE_GBA_PROGRAMS="${VANTILE_GBA_PROGRAMS}"
                                                       VANTILE_GBA_DEMO="${VANTILE_GBA_DEMO}")
endif()
