# The MPEG-1 video decoder: its library, tests and fuzz target. Included from the
# CD-i folder's CMakeLists.txt. Floating-point contraction is off so that the inverse
# DCT gives the same pictures whatever the compiler.
set(mpeg_video_dir ${CMAKE_CURRENT_SOURCE_DIR}/mpeg)
file(GLOB mpeg_video_sources CONFIGURE_DEPENDS ${mpeg_video_dir}/mpeg_video*.cpp)
add_library(vantile_cdi_mpeg_video STATIC ${mpeg_video_sources})
target_include_directories(vantile_cdi_mpeg_video PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(vantile_cdi_mpeg_video PRIVATE ${VANTILE_WARNINGS} -ffp-contract=off)
set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES vantile_cdi_mpeg_video)

if(VANTILE_TESTS)
  file(GLOB mpeg_video_tests CONFIGURE_DEPENDS ${mpeg_video_dir}/tests/mpeg_video*.cpp)
  add_executable(vantile_cdi_mpeg_video_tests ${mpeg_video_tests})
  target_compile_options(vantile_cdi_mpeg_video_tests PRIVATE ${VANTILE_WARNINGS})
  target_link_libraries(vantile_cdi_mpeg_video_tests PRIVATE vantile_cdi_mpeg_video GTest::gtest GTest::gtest_main)
  target_compile_definitions(vantile_cdi_mpeg_video_tests PRIVATE
    MPEG_VIDEO_TEST_DATA="${mpeg_video_dir}/tests/data")
  # libmpeg2 is the reference decoder of the picture tests, used only where installed.
  find_path(MPEG2_INCLUDE_DIR mpeg2dec/mpeg2.h)
  find_library(MPEG2_LIBRARY mpeg2)
  if(MPEG2_INCLUDE_DIR AND MPEG2_LIBRARY)
    target_include_directories(vantile_cdi_mpeg_video_tests PRIVATE ${MPEG2_INCLUDE_DIR})
    target_link_libraries(vantile_cdi_mpeg_video_tests PRIVATE ${MPEG2_LIBRARY})
    target_compile_definitions(vantile_cdi_mpeg_video_tests PRIVATE MPEG_VIDEO_HAVE_LIBMPEG2=1)
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTILE_TEST_TARGETS vantile_cdi_mpeg_video_tests)
  set_property(GLOBAL APPEND PROPERTY VANTILE_SANITIZE_TARGETS vantile_cdi_mpeg_video_tests)
  gtest_discover_tests(vantile_cdi_mpeg_video_tests TEST_FILTER "-*Long*" PROPERTIES LABELS "sanitize"
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(vantile_cdi_mpeg_video_tests TEST_FILTER "*Long*" TEST_SUFFIX ".long"
    PROPERTIES LABELS "long" DISCOVERY_TIMEOUT 60)
endif()

if(VANTILE_FUZZ)
  foreach(fuzzer mpeg_video_fuzz mpeg_video_state_fuzz)
    add_executable(fuzz_${fuzzer} ${mpeg_video_dir}/fuzz/${fuzzer}.cpp)
    target_compile_options(fuzz_${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${fuzzer} PRIVATE vantile_cdi_mpeg_video)
    target_compile_definitions(fuzz_${fuzzer} PRIVATE MPEG_VIDEO_TEST_DATA="${mpeg_video_dir}/tests/data")
    set_property(GLOBAL APPEND PROPERTY VANTILE_FUZZ_TARGETS fuzz_${fuzzer})
  endforeach()
endif()
