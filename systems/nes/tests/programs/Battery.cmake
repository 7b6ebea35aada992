# A cartridge with battery RAM that writes a known pattern there, for the headless
# runner's battery save (tools' tests see its path as VANTILE_NES_BATTERY_PROGRAM).
set(nes_battery_rom ${CMAKE_CURRENT_BINARY_DIR}/programs/battery.nes)
add_custom_command(
  OUTPUT ${nes_battery_rom}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/programs
  COMMAND ${VANTILE_CA65} ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/battery.s -o ${CMAKE_CURRENT_BINARY_DIR}/programs/battery.o
  COMMAND ${VANTILE_LD65} -C ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/battery.cfg ${CMAKE_CURRENT_BINARY_DIR}/programs/battery.o
          -o ${nes_battery_rom}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/battery.s ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/battery.cfg
  COMMENT "Assembling the NES battery RAM program"
  VERBATIM)
add_custom_target(vantile_nes_battery_program DEPENDS ${nes_battery_rom})
set(VANTILE_NES_BATTERY_PROGRAM ${nes_battery_rom} CACHE INTERNAL "The NES battery RAM test program")
