# Build conventions shared by every directory of the tree.
#
# Each directory is one static library named vantile_<dir>, built from the .cpp/.c
# files directly in it; its tests live in <dir>/tests/*.cpp and become one GoogleTest
# executable; fuzz targets live in <dir>/fuzz/*.cpp (one libFuzzer program per file).
# Sources are globbed, so adding a file needs no edit here.

set(VANTILE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# The public hardware test programs live in a "shared" folder beside the checkout (or
# beside the folder that holds a git worktree). Tests skip with a message without it.
if(NOT DEFINED VANTILE_SHARED_DIR)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/../shared)
    get_filename_component(VANTILE_SHARED_DIR ${PROJECT_SOURCE_DIR}/../shared ABSOLUTE)
  elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/../../shared)
    get_filename_component(VANTILE_SHARED_DIR ${PROJECT_SOURCE_DIR}/../../shared ABSOLUTE)
  else()
    set(VANTILE_SHARED_DIR ${PROJECT_SOURCE_DIR}/../shared)
  endif()
endif()

# The assemblers and linkers that build the test programs and demos, found once for the
# whole tree (tools/install-deps.sh installs them). A folder whose tool is missing
# builds no programs of that kind, and the tests that need them skip.
find_program(VANTILE_LD65 ld65)
find_program(VANTILE_CA65 ca65)
find_program(VANTILE_M68K_LD m68k-linux-gnu-ld)
find_program(VANTILE_M68K_AS m68k-linux-gnu-as)
find_program(VANTILE_Z80ASM z80asm)
find_program(VANTILE_SH_OBJCOPY sh-elf-objcopy)
find_program(VANTILE_SH_LD sh-elf-ld)
find_program(VANTILE_SH_AS sh-elf-as)
find_program(VANTILE_M68K_OBJCOPY m68k-linux-gnu-objcopy)
find_program(VANTILE_ARM_OBJCOPY arm-none-eabi-objcopy)
find_program(VANTILE_ARM_LD arm-none-eabi-ld)
find_program(VANTILE_ARM_AS arm-none-eabi-as)

# The sanitized build (RelWithDebInfo) compiles at -O1: the checks stay exact, the
# reports name files and lines (line tables are all a stack trace needs), and it
# compiles in about half the time of -O2 -g.
if(VANTILE_SANITIZE OR VANTILE_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(line_tables -gline-tables-only)
  else()
    set(line_tables -g1)
  endif()
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 ${line_tables} -DNDEBUG")
  endforeach()
endif()

# The programs are large and many (a test program a folder, a fuzz program a loader):
# lld links them in about a quarter of the CPU time the default linker takes. GCC and
# clang both take -fuse-ld=lld, and the compiled code is the same with either linker.
find_program(VANTILE_LLD ld.lld)
if(VANTILE_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
  add_link_options(-fuse-ld=lld)
endif()

if(VANTILE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VANTILE_FUZZ)
  # Coverage for the fuzzers in every library; the fuzz programs add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every subdirectory of DIR that has a CMakeLists.txt.
function(vantile_add_children dir)
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(vantile_add_optional dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# vantile_library(NAME [DEPS targets...])
# A static library of the .cpp/.c files of the current directory. The repository
# root is the include root: #include "emukit/StateSerializer.hpp".
function(vantile_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(APPEND srcs ${ARG_SOURCES})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VANTILE_WARNINGS}>)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTILE_LIBRARIES ${name})
endfunction()

# Library sources spend much of their compile time parsing the same standard headers,
# so libraries with only the common flags read them from one precompiled header
# (standard headers only: the layers keep seeing just the project headers they
# include). A library with flags of its own (floating-point modes, say) or with C
# sources keeps parsing them. The fuzz programs read it too.
set(VANTILE_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <ostream> <set> <span> <sstream> <stdexcept> <string>
  <string_view> <thread> <tuple> <unordered_map> <utility> <variant> <vector>)

# Not <filesystem> or <iomanip>: their std::quoted, found through a string argument,
# would take the place of a file's own quoted(). The few files whose optimised code
# comes out otherwise when the standard headers come first (GCC's inliner then meets
# the functions in another order) parse them as before, which keeps the systems' code
# as it was benchmarked: after changing the header, compare the Release objects of two
# build folders (objdump -d) and list here the files that differ.
set(VANTILE_LIBRARY_PCH_SKIP
  app/library/BoxArt.cpp
  app/library/InfoFetcher.cpp
  app/session/GameLauncher.cpp
  app/session/GameMenu.cpp
  app/session/GameSession.cpp
  cpu/m68000/M68000.cpp
  emukit/ZipReader.cpp
  systems/amiga/cd/Akiko.cpp
  systems/amiga/cd/CDTVHardware.cpp
  systems/amiga/core/AmigaDiscCore.cpp
  systems/amiga/machine/AmigaCPUs.cpp
  systems/amstradcpc/CPCMachine.cpp
  systems/atari/a2600/Atari2600Core.cpp
  systems/cdi/CDiMachine.cpp
  systems/coco/CoCoMachine.cpp
  systems/megadrive/32x/Mars32X.cpp
  systems/megadrive/MegaDriveMachine.cpp
  systems/megadrive/megacd/SegaCD.cpp
  systems/megadrive/megacd/SegaCDCore.cpp
  systems/megadrive/megacd/SegaCDDrive.cpp
  systems/model2/board/Model2Sets.cpp
  systems/namco22/board/Namco22Board.cpp
  systems/namco22/models/Namco22Driver.cpp
  systems/pcengine/PCECD.cpp
  systems/pcengine/PCECDFactory.cpp
  systems/saturn/Saturn.cpp
  systems/saturn/video/VDP2.cpp
  systems/x68000/X68kMachine.cpp
  systems/x68000/X68kVideoTiming.cpp
  systems/zxspectrum/SpectrumMachine.cpp
  systems/zxspectrum/TapeImages.cpp
  systems/zxspectrum/TapePlayer.cpp)

# VANTILE_LIBRARY_UNITY=N compiles each library's sources N at a time as one file (the
# test command's sanitized build, where it takes a sixth off the libraries' compile
# time: the headers and inline code every source reads are compiled once a batch).
# The Release build keeps one object a source, so the shipped program's code is not
# changed by how sources happen to be grouped. These sources define names in an
# unnamed namespace (or macros) that another source of their library defines too, and
# stay apart; so do the files compiling a share of a 6502 board's opcode functions,
# which the board's own file declares compiled elsewhere (CPU6502Opcodes.hpp).
set(VANTILE_LIBRARY_UNITY 0 CACHE STRING "Library sources compiled together in one file (0: each alone)")
set(VANTILE_LIBRARY_UNITY_SKIP
  emukit/cdimage/CHDFile.cpp
  systems/apple2/cards/mockingboard/a2e_mockingboard.cpp
  systems/apple2/cards/a2e_smartport.cpp
  systems/apple2/cards/a2e_ssc.cpp
  systems/jaguar/RiscMemory.cpp
  systems/megadrive/32x/MarsSH2.cpp
  systems/namco22/models/Namco22Video.cpp
  systems/odyssey2/Odyssey2Machine.cpp
  systems/pico8/lua/lobject.cpp
  systems/x68000/X68kVideoCompose.cpp
  systems/zxspectrum/SpectrumMachine.cpp
  systems/zxspectrum/SpectrumSnapshot.cpp
  achievements/api/Replies.cpp
  achievements/hash/HashDiscs.cpp
  achievements/hash/HashFramework.cpp
  achievements/hash/HashNintendo.cpp
  systems/bbcmicro/BBCOpcodes00.cpp
  systems/bbcmicro/BBCOpcodes40.cpp
  systems/bbcmicro/BBCOpcodes80.cpp
  systems/bbcmicro/BBCOpcodesC0.cpp
  systems/commodore/c64/C64Opcodes00.cpp
  systems/commodore/c64/C64Opcodes40.cpp
  systems/commodore/c64/C64Opcodes80.cpp
  systems/commodore/c64/C64OpcodesC0.cpp
  systems/commodore/pet/PETOpcodes00.cpp
  systems/commodore/pet/PETOpcodes80.cpp
  systems/commodore/plus4/Plus4Opcodes00.cpp
  systems/commodore/plus4/Plus4Opcodes80.cpp
  systems/commodore/vic20/VIC20Opcodes00.cpp
  systems/commodore/vic20/VIC20Opcodes40.cpp
  systems/commodore/vic20/VIC20Opcodes80.cpp
  systems/commodore/vic20/VIC20OpcodesC0.cpp
)
# Sources compiled alone in a unity build for their size: each takes most of a batch's
# time by itself, and a batch holding one took over 30 s under the sanitizers.
set(VANTILE_LIBRARY_UNITY_ALONE
  systems/namco22/m37710/M37710Ops.cpp
  systems/namco22/models/Sys22Renderer.cpp)

# Compiles a library's sources `size` at a time as one file, leaving out those that must
# stand alone (VANTILE_LIBRARY_UNITY_SKIP and _ALONE).
function(vantile_unity_batches library size)
  set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  get_target_property(own ${library} SOURCES)
  foreach(file ${own})
    get_filename_component(full ${file} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${full})
    if(relative IN_LIST VANTILE_LIBRARY_UNITY_SKIP OR relative IN_LIST VANTILE_LIBRARY_UNITY_ALONE)
      set_source_files_properties(${file} TARGET_DIRECTORY ${library} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The program's own layers above the machines (app/: the library, the screens, the shell,
# the achievements' account and info) are mostly parsing: each source reads the same
# screen, model and ImGui headers, and their optimiser time went into code that runs once
# a click or a scan. In every build they compile VANTILE_APP_UNITY sources at a time as
# one file, and in a Release build at VANTILE_APP_OPTIMIZATION (the two took their share
# of the run command's build on two cores from 4.3 to 3.0 CPU-minutes). The play session
# (app/session: the frame loop, the audio output) keeps the full optimisation, as do the
# machines and everything below app/. (Batching the machines' sources as well cut another
# sixth but moved the demos' instructions per frame by -7 % to +6 %, the inliner meeting
# other code in a batch: they stay one object a source.)
set(VANTILE_APP_UNITY 4 CACHE STRING "The app layers' sources compiled together in one file (0: each alone)")
set(VANTILE_APP_OPTIMIZATION -O1 CACHE STRING "Optimisation of the app layers (not the play session) in a Release build")
set(VANTILE_APP_FULL_OPTIMIZATION vantile_session)

function(vantile_app_layers)
  get_property(libraries GLOBAL PROPERTY VANTILE_LIBRARIES)
  foreach(library ${libraries})
    get_target_property(dir ${library} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT dir MATCHES "^app(/|$)")
      continue()
    endif()
    if(VANTILE_APP_UNITY AND NOT VANTILE_LIBRARY_UNITY)
      vantile_unity_batches(${library} ${VANTILE_APP_UNITY})
    endif()
    # Added after the precompiled header's check of the options: GCC reads the header
    # built at -O3 at any level.
    if(VANTILE_APP_OPTIMIZATION AND NOT library IN_LIST VANTILE_APP_FULL_OPTIMIZATION)
      target_compile_options(${library} PRIVATE "$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:${VANTILE_APP_OPTIMIZATION}>")
    endif()
  endforeach()
endfunction()

function(vantile_library_pch)
  set(empty ${PROJECT_BINARY_DIR}/vantile_library_pch.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "")
  add_library(vantile_library_pch OBJECT ${empty})
  target_compile_options(vantile_library_pch PRIVATE ${VANTILE_WARNINGS}
    "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  target_precompile_headers(vantile_library_pch PRIVATE ${VANTILE_LIBRARY_PCH_HEADERS})
  set(skip)
  foreach(file ${VANTILE_LIBRARY_PCH_SKIP})
    list(APPEND skip ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  # The compilers refuse the header where the thread flag differs, and libraries using
  # the platform's threads get it, so all of them compile with it (it only defines
  # _REENTRANT).
  set(threads -pthread)
  target_compile_options(vantile_library_pch PRIVATE ${threads})
  # The options every target takes from the top directory (the sanitizers'), then the
  # warnings vantile_library adds.
  get_property(expected DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  list(APPEND expected "$<$<COMPILE_LANGUAGE:CXX>:${VANTILE_WARNINGS}>")
  get_property(libraries GLOBAL PROPERTY VANTILE_LIBRARIES)
  if(VANTILE_LIBRARY_UNITY)
    foreach(library ${libraries})
      vantile_unity_batches(${library} ${VANTILE_LIBRARY_UNITY})
    endforeach()
  endif()
  foreach(library ${libraries})
    get_target_property(options ${library} COMPILE_OPTIONS)
    get_target_property(sources ${library} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if("${options}" STREQUAL "${expected}" AND NOT sources)
      set_target_properties(${library} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM vantile_library_pch)
      target_compile_options(${library} PRIVATE ${threads})
      get_target_property(own ${library} SOURCES)
      foreach(file ${own})
        if(file IN_LIST skip)
          set_source_files_properties(${file} TARGET_DIRECTORY ${library} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endif()
  endforeach()
  # The fuzz programs' sources are compiled for libFuzzer's driver, which clang also
  # wants the header built for.
  get_property(fuzzers GLOBAL PROPERTY VANTILE_FUZZ_TARGETS)
  if(fuzzers)
    add_library(vantile_fuzz_pch OBJECT ${empty})
    target_compile_options(vantile_fuzz_pch PRIVATE -fsanitize=fuzzer ${threads}
      "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    target_precompile_headers(vantile_fuzz_pch PRIVATE ${VANTILE_LIBRARY_PCH_HEADERS})
  endif()
  foreach(fuzzer ${fuzzers})
    set_target_properties(${fuzzer} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM vantile_fuzz_pch)
    target_compile_options(${fuzzer} PRIVATE ${threads})
  endforeach()
endfunction()

# Test programs compile in batches of a few files (one compiler run parses the shared
# headers once and emits each shared template once) on top of one precompiled header
# of GoogleTest, GoogleMock and the common standard headers, shared by every test
# program (and so by every layer: no project header goes into it). A file that must
# stand alone sets SKIP_UNITY_BUILD_INCLUSION.
set(VANTILE_TEST_BATCH 6 CACHE STRING "Test sources compiled together in one unity file")
set(VANTILE_TEST_OPTIMIZATION -O1 CACHE STRING "Optimisation of the test sources that run heavy code, in a Release build")
set(VANTILE_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <string> <vector>
  <chrono> <deque> <numeric> <random> <span> <thread> <unordered_set>)

function(vantile_cheap_tests name)
  # GoogleTest's macros read from a GCC precompiled header are no longer taken for a
  # system header's, and the if-else inside its assertions would warn in every test.
  # Every test program is threaded (GoogleTest is), and clang refuses a precompiled
  # header built without -pthread where some libraries' flags bring it in.
  # In a batch every test file is an included file, so GCC would take each test deriving
  # from a fixture in the file's anonymous namespace for a class that a header gives many
  # translation units; each file is in exactly one batch.
  set(flags ${VANTILE_WARNINGS} -pthread $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-else>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The fuzz build's coverage serves the fuzz programs, which link the libraries but no
  # test source; the tests keep both sanitizers.
  if(VANTILE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND flags -fno-sanitize=fuzzer-no-link)
  endif()
  # A test source is fixtures and assertions around code the libraries bring already
  # optimised, and most of its compile time went into optimising them: no optimisation
  # (in a Release build as under the sanitizers, which check unoptimised code as fully;
  # the libraries keep theirs) unless the program's own sources run heavy code: a
  # processor built on a test bus, JSON test vectors. Those compile at
  # VANTILE_TEST_OPTIMIZATION in a Release build and at the libraries' -O1 under the
  # sanitizers.
  set(heavy OFF)
  get_target_property(sources ${name} SOURCES)
  foreach(source ${sources})
    set(hits)
    if(EXISTS ${source})
      file(STRINGS ${source} hits REGEX "#include [<\"](nlohmann/json|.*Execute|.*/Gunzip|.*TestBus)\\.hpp")
    endif()
    if(hits)
      set(heavy ON)
    endif()
  endforeach()
  # (The two kinds need a shared header each.)
  if(heavy)
    set(holder vantile_test_pch_optimised)
    list(APPEND flags "$<$<CONFIG:Release>:${VANTILE_TEST_OPTIMIZATION}>")
  else()
    set(holder vantile_test_pch)
    list(APPEND flags "$<$<CONFIG:Release,RelWithDebInfo>:-O0>")
  endif()
  if(NOT TARGET ${holder})
    # The holder of the shared header: compiled with the flags every test program has.
    set(empty ${PROJECT_BINARY_DIR}/vantile_test_pch.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "")
    add_library(${holder} OBJECT ${empty})
    target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR})
    # clang stamps the header with its build time, which ccache would then never match.
    target_compile_options(${holder} PRIVATE ${flags}
      "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${holder} PRIVATE ${VANTILE_TEST_PCH_HEADERS})
  endif()
  target_compile_options(${name} PRIVATE ${flags})
  target_precompile_headers(${name} REUSE_FROM ${holder})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTILE_TEST_BATCH})
endfunction()

# With VANTILE_TEST_SHARDS (the test command's builds) a program's tests, less the long
# ones and those VANTILE_TEST_SKIPS_FILE names, run as a few CTest tests of about
# VANTILE_TESTS_PER_SHARD each (GoogleTest's sharding: NAME.shard0, NAME.shard1, ...):
# a process a test spent more on starting the program than on most tests, above all
# under the sanitizers. The long tests are discovered one by one as without shards.
set(VANTILE_TESTS_PER_SHARD 20 CACHE STRING "Tests a shard runs, about")
set(VANTILE_SHARD_FILTER "-*Long*")
if(VANTILE_TEST_SKIPS_FILE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTILE_TEST_SKIPS_FILE})
  file(STRINGS ${VANTILE_TEST_SKIPS_FILE} skips REGEX "^[^#]")
  foreach(skip ${skips})
    string(STRIP "${skip}" skip)
    if(skip)
      string(APPEND VANTILE_SHARD_FILTER ":${skip}")
    endif()
  endforeach()
endif()
function(vantile_test_shards name sources labels lock environment)
  set(count 0)
  foreach(source ${sources})
    file(STRINGS ${source} found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH found n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + ${VANTILE_TESTS_PER_SHARD} - 1) / ${VANTILE_TESTS_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}.shard${index} COMMAND ${name} --gtest_filter=${VANTILE_SHARD_FILTER})
    set_tests_properties(${name}.shard${index} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${environment}")
    if(labels)
      set_tests_properties(${name}.shard${index} PROPERTIES LABELS "${labels}")
    endif()
    if(lock)
      set_tests_properties(${name}.shard${index} PROPERTIES RESOURCE_LOCK ${lock})
    endif()
  endforeach()
endfunction()

# Each test program runs with a temporary folder (TMPDIR) of its own under the build's
# test-tmp folder, made here; the test command empties them before its run and fails when
# a test leaves anything in one (tools/check-test-tmp.sh), as tools/fuzz.sh does for the
# fuzz programs. vantile_test_tmpdir(NAME VAR) sets VAR to the program's TMPDIR=...;
# vantile_tests_tmpdir(NAME) gives one to every test add_test makes in the current folder,
# once the folder's CMakeLists.txt has been read to its end.
set(VANTILE_TEST_TMP ${PROJECT_BINARY_DIR}/test-tmp)
function(vantile_test_tmpdir name var)
  file(MAKE_DIRECTORY ${VANTILE_TEST_TMP}/${name})
  set(${var} "TMPDIR=${VANTILE_TEST_TMP}/${name}" PARENT_SCOPE)
endfunction()
function(vantile_tests_tmpdir name)
  if(VANTILE_TESTS)
    # A deferred call's arguments are read when it runs: the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vantile_give_tests_tmpdir [[${name}]])")
  endif()
endfunction()
function(vantile_give_tests_tmpdir name)
  vantile_test_tmpdir(${name} tmpdir)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_property(environment TEST ${test} PROPERTY ENVIRONMENT)
    if(NOT environment MATCHES "TMPDIR=")  # a program's shards have theirs
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${tmpdir})
    endif()
  endforeach()
endfunction()

# vantile_tests(NAME DEPS targets... [LABELS label] [LOCK resource] [SOURCES extra...] [ENVIRONMENT VAR=value...]
#               [ALONE file...] [UNBATCHED] [UNSHARDED])
# One GoogleTest program from tests/*.cpp of the current directory. Every test gets
# the given label (one word: discovered tests take a single label; "sanitize" marks
# the loaders and parsers that the ASan+UBSan build runs); a test whose name contains "Long" is labelled "long" instead and
# left out of the default run. LOCK names a resource the tests may not share with other
# tests holding it (e.g. "display": windows on one X server share its pointer). ALONE
# names tests/ files compiled on their own rather than in a batch with the others
# (their using-directives would reach the files after them); UNBATCHED compiles every
# file on its own. UNSHARDED runs each test in a process of its own even with
# VANTILE_TEST_SHARDS, for programs whose tests set what a process reads once.
function(vantile_tests name)
  if(NOT VANTILE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNBATCHED;UNSHARDED" "LOCK" "DEPS;LABELS;SOURCES;ENVIRONMENT;ALONE" ${ARGN})
  vantile_test_tmpdir(${name} tmpdir)
  list(PREPEND ARG_ENVIRONMENT ${tmpdir})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  vantile_cheap_tests(${name})
  if(ARG_UNBATCHED)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  foreach(alone ${ARG_ALONE})
    set_source_files_properties(tests/${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_compile_definitions(${name} PRIVATE
    VANTILE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTILE_SHARED_DIR="${VANTILE_SHARED_DIR}")
  set_property(GLOBAL APPEND PROPERTY VANTILE_TEST_TARGETS ${name})
  if("sanitize" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VANTILE_SANITIZE_TARGETS ${name})
  endif()
  # No LABELS word without labels: an empty value would drop out of the list and make
  # the next word (RESOURCE_LOCK) the tests' label and leave them without their lock.
  set(labels)
  if(ARG_LABELS)
    string(REPLACE ";" "\\\\;" joined "${ARG_LABELS}")
    set(labels LABELS "${joined}")
  endif()
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  set(environment)
  if(ARG_ENVIRONMENT)
    string(REPLACE ";" "\\\\;" joined "${ARG_ENVIRONMENT}")
    set(environment ENVIRONMENT "${joined}")
  endif()
  if(VANTILE_TEST_SHARDS AND NOT ARG_UNSHARDED)
    vantile_test_shards(${name} "${srcs}" "${ARG_LABELS}" "${ARG_LOCK}" "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name}
      TEST_FILTER "-*Long*"
      PROPERTIES ${environment} ${labels} ${lock}
      DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(${name}
    TEST_FILTER "*Long*"
    TEST_SUFFIX ".long"
    PROPERTIES ${environment} LABELS "long" ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vantile_fuzzers(DEPS targets...): one libFuzzer program per fuzz/*.cpp, built only
# with -DVANTILE_FUZZ=ON and clang. tools/fuzz.sh runs each for a bounded time.
function(vantile_fuzzers)
  if(NOT VANTILE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    set(target fuzz_${base})
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY VANTILE_FUZZ_TARGETS ${target})
  endforeach()
endfunction()

# libFuzzer traces every comparison so that it can learn the values a format's checks
# want. In the emulated machines (processors, chips, systems) those hooks are most of
# an input's time (three to five times the rest: an interpreter compares on every
# step) and find little a mutation would not, so there they are left out and the
# machines keep edge coverage; the layers reading outside text and containers (emukit,
# achievements, app, platform) keep them. VANTILE_FUZZ_COMPARISONS=ON puts them back
# everywhere, for long campaigns by hand. Added after the precompiled header's check,
# which the option does not concern.
function(vantile_fuzz_comparisons)
  if(NOT VANTILE_FUZZ OR VANTILE_FUZZ_COMPARISONS)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY VANTILE_LIBRARIES)
  foreach(library ${libraries})
    get_target_property(dir ${library} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    if(dir MATCHES "^(cpu|chips|systems)(/|$)")
      target_compile_options(${library} PRIVATE -fno-sanitize-coverage=trace-cmp)
    endif()
  endforeach()
endfunction()

# Aggregate targets, made once every directory has been added.
function(vantile_finish)
  vantile_library_pch()
  vantile_app_layers()
  vantile_fuzz_comparisons()
  get_property(sanitize GLOBAL PROPERTY VANTILE_SANITIZE_TARGETS)
  add_custom_target(vantile_sanitize_tests)
  if(sanitize)
    add_dependencies(vantile_sanitize_tests ${sanitize})
  endif()
  get_property(fuzzers GLOBAL PROPERTY VANTILE_FUZZ_TARGETS)
  add_custom_target(vantile_fuzzers)
  if(fuzzers)
    add_dependencies(vantile_fuzzers ${fuzzers})
  endif()
endfunction()
