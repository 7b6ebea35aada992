# The tests' stand-in Disk System firmware, assembled at build time; tests see its path
# as VANTILE_FDS_TEST_BIOS, and so does the state fuzz program, which seeds its corpus
# with saves of a disk game.
if(TARGET vantile_nes_tests OR TARGET fuzz_NESStateFuzz)
  set(fds_boot_dir ${CMAKE_CURRENT_BINARY_DIR}/fdsboot)
  set(fds_boot_bin ${fds_boot_dir}/boot.bin)
  add_custom_command(
    OUTPUT ${fds_boot_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fds_boot_dir}
    COMMAND ${VANTILE_CA65} ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/boot.s -o ${fds_boot_dir}/boot.o
    COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/boot.cfg ${fds_boot_dir}/boot.o -o ${fds_boot_bin}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/boot.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/boot.cfg
    COMMENT "Assembling the test Disk System boot program"
    VERBATIM)
  add_custom_target(vantile_nes_fdsboot DEPENDS ${fds_boot_bin})
  foreach(user vantile_nes_tests fuzz_NESStateFuzz)
    if(TARGET ${user})
      add_dependencies(${user} vantile_nes_fdsboot)
      target_compile_definitions(${user} PRIVATE VANTILE_FDS_TEST_BIOS="${fds_boot_bin}")
    endif()
  endforeach()
endif()
