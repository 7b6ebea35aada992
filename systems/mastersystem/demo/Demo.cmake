# The bundled demo program, assembled at build time into a Master System cartridge
# (<build>/games/vantile-demo.sms) and its Game Gear build (vantile-demo.gg): target
# vantile_mastersystem_demo. Tests see the paths as VANTILE_SMS_DEMO and VANTILE_GG_DEMO.
if(NOT VANTILE_Z80ASM)
  message(FATAL_ERROR "z80asm (Debian package z80asm) builds the Master System demo: run tools/install-deps.sh")
endif()

add_executable(vantile_sms_demo_pack ${CMAKE_CURRENT_SOURCE_DIR}/demo/pack.cpp)
set(sms_demo_dir ${CMAKE_CURRENT_BINARY_DIR}/demo)
set(VANTILE_SMS_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.sms)
set(VANTILE_GG_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.gg)
add_custom_command(
  OUTPUT ${VANTILE_SMS_DEMO} ${VANTILE_GG_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sms_demo_dir} ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_Z80ASM} -o ${sms_demo_dir}/bank0.bin ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm
  COMMAND ${VANTILE_Z80ASM} -o ${sms_demo_dir}/bank5.bin ${CMAKE_CURRENT_SOURCE_DIR}/demo/bank5.asm
  COMMAND vantile_sms_demo_pack ${sms_demo_dir}/bank0.bin ${sms_demo_dir}/bank5.bin ${VANTILE_SMS_DEMO} 0
  COMMAND vantile_sms_demo_pack ${sms_demo_dir}/bank0.bin ${sms_demo_dir}/bank5.bin ${VANTILE_GG_DEMO} 1
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.asm ${CMAKE_CURRENT_SOURCE_DIR}/demo/bank5.asm vantile_sms_demo_pack
  COMMENT "Assembling the Master System demo program"
  VERBATIM)
add_custom_target(vantile_mastersystem_demo ALL DEPENDS ${VANTILE_SMS_DEMO} ${VANTILE_GG_DEMO})

if(TARGET vantile_mastersystem_tests)
  add_dependencies(vantile_mastersystem_tests vantile_mastersystem_demo)
  target_compile_definitions(vantile_mastersystem_tests PRIVATE VANTILE_SMS_DEMO="${VANTILE_SMS_DEMO}"
                                                                VANTILE_GG_DEMO="${VANTILE_GG_DEMO}")
endif()

# The state fuzz program seeds its corpus with saves of the demos too, the image fuzz
# program with the demos themselves.
foreach(target fuzz_SMSStateFuzz fuzz_SMSImageFuzz)
  if(TARGET ${target})
    add_dependencies(${target} vantile_mastersystem_demo)
    target_compile_definitions(${target} PRIVATE VANTILE_SMS_DEMO="${VANTILE_SMS_DEMO}" VANTILE_GG_DEMO="${VANTILE_GG_DEMO}")
  endif()
endforeach()
