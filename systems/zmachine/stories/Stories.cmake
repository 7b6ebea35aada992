# The project's own test stories (stories/*.inf) and the bundled demo (demo/demo.inf),
# compiled at build time with Debian's inform6-compiler and inform6-library. A test
# story names the versions it is built for on a line "! Versions: 3 4 5 8"; each
# becomes <build>/systems/zmachine/stories/<name>.z<version>. The demo becomes
# <build>/games/vantile-demo.z5. Tests see the folder as VANTILE_ZMACHINE_STORIES and
# the demo as VANTILE_ZMACHINE_DEMO.
find_program(VANTILE_INFORM6 inform6)
if(NOT VANTILE_INFORM6)
  message(FATAL_ERROR "inform6 (Debian packages inform6-compiler and inform6-library) builds the Z-machine test stories: run tools/install-deps.sh")
endif()
set(VANTILE_INFORM6_LIBRARY /usr/share/inform6/library)

set(VANTILE_ZMACHINE_STORIES ${CMAKE_CURRENT_BINARY_DIR}/stories)
file(GLOB story_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/stories/*.inf)
set(stories)
foreach(source ${story_sources})
  get_filename_component(base ${source} NAME_WE)
  file(STRINGS ${source} versions_line REGEX "^! Versions:")
  string(REGEX MATCHALL "[0-9]" versions "${versions_line}")
  foreach(version ${versions})
    set(output ${VANTILE_ZMACHINE_STORIES}/${base}.z${version})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTILE_ZMACHINE_STORIES}
      COMMAND ${VANTILE_INFORM6} -q -e -v${version} +include_path=${CMAKE_CURRENT_SOURCE_DIR}/stories ${source} ${output}
      DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/stories/check.h
      COMMENT "Compiling the Z-machine test story ${base} for version ${version}"
      VERBATIM)
    list(APPEND stories ${output})
  endforeach()
endforeach()

set(VANTILE_ZMACHINE_DEMO ${PROJECT_BINARY_DIR}/games/vantile-demo.z5)
set(VANTILE_ZMACHINE_DEMO_FILE ${VANTILE_ZMACHINE_DEMO} CACHE INTERNAL "The built Z-machine demo story")
add_custom_command(
  OUTPUT ${VANTILE_ZMACHINE_DEMO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/games
  COMMAND ${VANTILE_INFORM6} -q -e -v5 +include_path=${VANTILE_INFORM6_LIBRARY} ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.inf
          ${VANTILE_ZMACHINE_DEMO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo.inf
  COMMENT "Compiling the Z-machine demo story"
  VERBATIM)
add_custom_target(vantile_zcode_demo ALL DEPENDS ${VANTILE_ZMACHINE_DEMO})
# The test stories are built for what tests them, not for the run command: they exercise
# corners of the language (unused routines, odd constants) that the compiler warns about.
add_custom_target(vantile_zmachine_stories DEPENDS ${stories})

foreach(target vantile_zmachine_tests fuzz_ZStoryFuzz fuzz_ZQuetzalFuzz fuzz_ZStateFuzz bench_ZMachineBench)
  if(TARGET ${target})
    add_dependencies(${target} vantile_zcode_demo vantile_zmachine_stories)
    target_compile_definitions(${target} PRIVATE VANTILE_ZMACHINE_STORIES="${VANTILE_ZMACHINE_STORIES}"
                               VANTILE_ZMACHINE_DEMO="${VANTILE_ZMACHINE_DEMO}")
  endif()
endforeach()
