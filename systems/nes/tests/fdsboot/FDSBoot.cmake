# The tests' stand-in Disk System firmware, assembled at build time; tests see its path
# as VANTILE_FDS_TEST_BIOS.
if(TARGET vantile_nes_tests)
  set(fds_boot_dir ${CMAKE_CURRENT_BINARY_DIR}/fdsboot)
  set(fds_boot_bin ${fds_boot_dir}/boot.bin)
  add_custom_command(
    OUTPUT ${fds_boot_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fds_boot_dir}
    COMMAND ${VANTILE_CA65} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fdsboot/boot.s -o ${fds_boot_dir}/boot.o
    COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/tests/fdsboot/boot.cfg ${fds_boot_dir}/boot.o -o ${fds_boot_bin}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fdsboot/boot.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/fdsboot/boot.cfg
    COMMENT "Assembling the test Disk System boot program"
    VERBATIM)
  add_custom_target(vantile_nes_fdsboot DEPENDS ${fds_boot_bin})
  add_dependencies(vantile_nes_tests vantile_nes_fdsboot)
  target_compile_definitions(vantile_nes_tests PRIVATE VANTILE_FDS_TEST_BIOS="${fds_boot_bin}")
endif()
