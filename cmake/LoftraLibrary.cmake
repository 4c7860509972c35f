# loftra_library(<name> [DEPS <targets>...] [TSAN] [TEST_DEPS <targets>...]
#                [WHOLE_CORE_TESTS <test files>...])
#
# Declares the static library of the current folder:
#  - sources: every *.cpp / *.c below the folder, except under tests/ and
#    under subfolders that are libraries of their own (own CMakeLists.txt);
#  - public include directory: the folder itself;
#  - tests: every tests/*_test.cpp becomes its own GoogleTest executable
#    <name>_<file>, registered with CTest under the label <name>; with TSAN,
#    the ThreadSanitizer build runs them too (see tsan-labels.txt); each
#    executable is one CTest entry that runs all its cases, except the files
#    named in WHOLE_CORE_TESTS (e.g. relay_daemon_test): their cases keep a
#    core busy, or fail when starved of one, and are an entry each, started
#    first and one at a time;
#  - QtTest: every tests/*_qtest.cpp becomes a QtTest executable <name>_<file>,
#    run headless from a private bundle (see below);
#  - fuzzers: every tests/fuzz/*.cpp (defining LLVMFuzzerTestOneInput) becomes
#    a libFuzzer executable when LOFTRA_FUZZ is on, registered with CTest
#    (label "fuzz") to run on tests/fuzz/corpus/<file>/ when that folder
#    exists, for its share of the fuzz budget (see below); an input running
#    past LOFTRA_FUZZ_INPUT_TIMEOUT seconds is reported as a hang. A
#    tests/fuzz/<file>.dict beside the target is its libFuzzer dictionary.
#  - tests/support/*.cpp: the helpers of the library's tests, compiled once
#    (object library <name>_test_support) and linked into each of them.
#  Test executables run in their build folder. They find the source tree, the
#  library's tests/data and the staged bundle through tests/support/
#  test_paths.h: no absolute folder is compiled into their objects, so that
#  a compiler cache serves a clone in another folder.
# The fuzz time of a test run is a budget of CPU seconds shared by all
# targets (each gets LOFTRA_FUZZ_BUDGET / targets, at least
# LOFTRA_FUZZ_MIN_SECONDS), so that the fuzzers' share of a run stays the
# same as targets are added until each is down to its minimum; past 60
# targets the share grows by 2 s a target (60 targets: 120 s, a minute on two
# cores, and the last minute of a run: the fuzzers, which keep their cores
# busy, end it). Each run also costs its start and the corpus replay, about
# 1.5 s. A smoke run over each corpus; the long runs are by hand (see the
# README).
# LOFTRA_FUZZ_SECONDS, at configure time or in the environment of ctest,
# sets every target's time instead (a long run by hand, see the README).
# Most tests spend most of their time waiting (for a peer, a process, a
# time-out), so a test run gives each core several test slots (ctest -j);
# a test that keeps a core busy takes them all (PROCESSORS).
set(LOFTRA_TEST_SLOTS_PER_CORE 3 CACHE STRING "Test slots a core gets in a test run (ctest -j = cores x slots)")
set(LOFTRA_FUZZ_BUDGET 120 CACHE STRING "CPU seconds all fuzz targets share in one test run")
set(LOFTRA_FUZZ_MIN_SECONDS 2 CACHE STRING "Seconds a fuzz target runs at least")
set(LOFTRA_FUZZ_SECONDS "" CACHE STRING "Seconds each fuzz target runs (empty: its share of LOFTRA_FUZZ_BUDGET)")
# One input that runs longer is a hang: libFuzzer reports it (with the input
# saved) well before CTest's own time limit would kill the run unexplained.
set(LOFTRA_FUZZ_INPUT_TIMEOUT 60 CACHE STRING "Seconds one fuzz input may run before libFuzzer reports a hang")

# The folders the tests find things in, and the Python interpreter, in one
# generated object of the build; the benchmarks that start the tests' peers
# find them through it too, in a build without the tests as well.
if(LOFTRA_TESTS OR LOFTRA_BENCH)
  # The distribution's interpreter first: the test packages install their
  # modules for it, and a version manager's shim ahead of it on PATH costs a
  # shell and several processes at every start of a peer.
  find_program(LOFTRA_PYTHON3 python3 HINTS /usr/bin)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/loftra_test_paths.cpp @ONLY CONTENT [[
#include "test_paths.h"
const char* loftra_test::SourceDir() { return "@PROJECT_SOURCE_DIR@"; }
const char* loftra_test::BuildDir() { return "@PROJECT_BINARY_DIR@"; }
const char* loftra_test::Python() { return "@LOFTRA_PYTHON3@"; }
]])
  add_library(loftra_test_paths STATIC ${PROJECT_BINARY_DIR}/loftra_test_paths.cpp)
  target_include_directories(loftra_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
endif()

# The include folders and paths every test target of a library compiles with
# (<target> is a test executable or the library's test-support objects).
function(_loftra_test_settings target data)
  # Test helpers several libraries share live once in the top-level tests/support.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${target} PRIVATE LOFTRA_TEST_DATA_SUBDIR="${data}")
  target_link_libraries(${target} PRIVATE loftra_test_paths)
  # The code under test keeps the build's optimisation. The tests' own code
  # (GoogleTest's macros by the hundred) takes over half the build's compile
  # time at -O2 under the sanitizers and about half that at -O1, and its run
  # time is next to nothing.
  target_compile_options(${target} PRIVATE -O1)
endfunction()

function(loftra_library name)
  cmake_parse_arguments(ARG "TSAN" "" "DEPS;TEST_DEPS;WHOLE_CORE_TESTS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/tests/")
  # A subfolder with a CMakeLists.txt of its own is another library (client/
  # holds client/core, client/event, ...): its sources are not ours.
  file(GLOB_RECURSE _sublists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_l IN LISTS _sublists)
    get_filename_component(_subdir ${_l} DIRECTORY)
    list(FILTER _srcs EXCLUDE REGEX "^${_subdir}/")
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY LOFTRA_LIBRARIES ${name})

  if(LOFTRA_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
    # The library's tests/data, below the source tree: the same in every clone.
    file(RELATIVE_PATH _data ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
    if(ARG_TSAN)
      set_property(GLOBAL APPEND PROPERTY LOFTRA_TSAN_LABELS ${name})
    endif()
    set(_support "")
    if(_helpers AND _tests)
      set(_support ${name}_test_support)
      add_library(${_support} OBJECT ${_helpers})
      _loftra_test_settings(${_support} ${_data})
      target_link_libraries(${_support} PUBLIC ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock)
    endif()
    foreach(t IN LISTS _tests)
      get_filename_component(_base ${t} NAME_WE)
      set(_exe ${name}_${_base})
      add_executable(${_exe} ${t})
      _loftra_test_settings(${_exe} ${_data})
      target_link_libraries(${_exe} PRIVATE ${name} ${_support} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      # COST: with no timings of an earlier run (a fresh clone), the long
      # ones start first instead of ending the run alone.
      if(_base IN_LIST ARG_WHOLE_CORE_TESTS)
        # Long cases that want a core of their own: one CTest entry per
        # case, started first (COST), one at a time (RESOURCE_LOCK) and in
        # one test slot. They once took a whole core's slots each, two side
        # by side: every slot of a two-core machine for the run's first
        # minutes while their links mostly waited out the delay they carry
        # (a third of a core busy on average). The run's first minutes are
        # its long end-to-end suites, which mostly wait too: the core is
        # there.
        gtest_discover_tests(${_exe}
          DISCOVERY_MODE PRE_TEST
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
          # Discovered tests take single-valued properties only, so each gets
          # its library's name as its one label.
          PROPERTIES LABELS ${name} COST 1000 RESOURCE_LOCK ${name}_whole_core)
      else()
        # Every case of the file in one process: a sanitized process costs
        # about a quarter of a CPU second to start and, under AddressSanitizer,
        # to check for leaks at exit, which a process per case paid over a
        # thousand times a run. GoogleTest names each failing case in the
        # entry's output. Files with more cases start first.
        file(STRINGS ${t} _cases REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
        list(LENGTH _cases _cost)
        add_test(NAME ${_exe} COMMAND ${_exe} --gtest_also_run_disabled_tests
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${_exe} PROPERTIES LABELS ${name} COST ${_cost})
      endif()
      if(ARG_TSAN)
        set_property(GLOBAL APPEND PROPERTY LOFTRA_TSAN_TEST_TARGETS ${_exe})
      endif()
    endforeach()

    # QtTest executables (tests/*_qtest.cpp) of the desktop libraries: run
    # headless, with the font dpi pinned to 72 (scale factor 1) and no pixel
    # ratio, each from a private bundle (see LoftraBundle.cmake) so that the
    # data root the catalogue finds is its own.
    # Not under ThreadSanitizer: QtTest's watchdog is a thread of Qt's own,
    # which it cannot see into, and it reports races inside Qt as a suite
    # ends. The threaded code's own checks are GoogleTest suites on plain
    # threads.
    file(GLOB _qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_qtest.cpp)
    if(LOFTRA_SANITIZE STREQUAL "thread")
      set(_qtests "")
    endif()
    foreach(t IN LISTS _qtests)
      get_filename_component(_base ${t} NAME_WE)
      set(_exe ${name}_${_base})
      # Qt's test library defines the absolute source folder for
      # QFINDTESTDATA on every test's command line; the compiler cache
      # leaves that definition out of its hash (scripts/ccache-env.sh), so
      # that a clone in another folder finds these objects in direct mode.
      # That holds only while no test expands it: tests find their data
      # through test_paths.h.
      file(STRINGS ${t} _finds REGEX "QFINDTESTDATA|qFindTestData|QT_TESTCASE_SOURCEDIR")
      if(_finds)
        message(FATAL_ERROR "${t}: find test data through tests/support/test_paths.h, not QFINDTESTDATA "
                            "(it compiles the clone's folder into the test)")
      endif()
      add_executable(${_exe} ${t})
      # QTEST_MAIN compiles Qt's build-folder path into the test; no test
      # looks up data by it (they run in their build folder), and an
      # absolute one would keep a fresh clone from the compiler cache.
      set_target_properties(${_exe} PROPERTIES AUTOMOC ON QT_TESTCASE_BUILDDIR ".")
      _loftra_test_settings(${_exe} ${_data})
      target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS} Qt6::Test Qt6::Widgets)
      loftra_private_bundle(${_exe} ${CMAKE_CURRENT_BINARY_DIR}/${_base}-bundle)
      # Qt wants a private runtime folder and warns without one.
      set(_runtime ${CMAKE_CURRENT_BINARY_DIR}/${_base}-runtime)
      file(MAKE_DIRECTORY ${_runtime})
      file(CHMOD ${_runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
      add_test(NAME ${_exe} COMMAND ${_exe})
      # Each suite is one process of many cases, some over a minute: started early.
      # QtTest's own watchdog (5 minutes by default) ended suites that were
      # only slow on a loaded machine; it now fires just before CTest's limit,
      # so a real hang still ends with its stack trace.
      # The system libraries under Qt (the session bus, fontconfig) keep
      # some allocations until exit, in the suite and in the programs it
      # starts: suppressed by module, never a frame of ours.
      set_tests_properties(${_exe} PROPERTIES LABELS ${name} TIMEOUT 600 COST 200
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=72;QT_SCALE_FACTOR=1;XDG_RUNTIME_DIR=${_runtime};\
QTEST_FUNCTION_TIMEOUT=570000;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt.lsan.supp")
      if(ARG_TSAN)
        set_property(GLOBAL APPEND PROPERTY LOFTRA_TSAN_TEST_TARGETS ${_exe})
      endif()
    endforeach()

    if(LOFTRA_FUZZ)
      file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*.cpp)
      foreach(f IN LISTS _fuzzers)
        get_filename_component(_base ${f} NAME_WE)
        set(_exe fuzz_${name}_${_base})
        add_executable(${_exe} ${f})
        # Helpers shared by the fuzz targets of several libraries.
        target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
        target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS})
        target_link_options(${_exe} PRIVATE -fsanitize=fuzzer)
        set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus/${_base})
        set(_work ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_corpus)
        set(_args -timeout=${LOFTRA_FUZZ_INPUT_TIMEOUT} -rss_limit_mb=2048 -print_final_stats=0)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${_base}.dict)
          list(APPEND _args -dict=${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${_base}.dict)
        endif()
        if(NOT EXISTS ${_corpus})
          set(_corpus "")
        endif()
        add_test(NAME ${_exe}
                 COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/fuzz-run.sh ${PROJECT_BINARY_DIR}/fuzz-seconds.txt ${_work}
                         $<TARGET_FILE:${_exe}> ${_args} ${_work} ${_corpus})
        # CI's runs end by their time; the limit leaves room for a long run by
        # hand. A fuzzer keeps a core busy for all of its time, where most
        # tests mostly wait: it takes a whole core's share of the test slots.
        set_tests_properties(${_exe} PROPERTIES LABELS "fuzz;${name}" TIMEOUT 3600
                             PROCESSORS ${LOFTRA_TEST_SLOTS_PER_CORE})
        set_property(GLOBAL APPEND PROPERTY LOFTRA_FUZZ_TARGETS ${_exe})
      endforeach()
    endif()
  endif()
endfunction()

# loftra_bench(<name> <source> DEPS <targets>...): a Google Benchmark executable
# under bench/, built with the tree and never run by CTest.
function(loftra_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# loftra_fuzz_seconds(): after every library, writes each fuzz target's time
# (fuzz-seconds.txt, read by cmake/fuzz-run.sh) from the budget and the count.
function(loftra_fuzz_seconds)
  get_property(_targets GLOBAL PROPERTY LOFTRA_FUZZ_TARGETS)
  list(LENGTH _targets _n)
  if(_n EQUAL 0)
    return()
  endif()
  if(NOT LOFTRA_FUZZ_SECONDS STREQUAL "")
    set(_secs ${LOFTRA_FUZZ_SECONDS})
  else()
    math(EXPR _secs "${LOFTRA_FUZZ_BUDGET} / ${_n}")
    if(_secs LESS LOFTRA_FUZZ_MIN_SECONDS)
      set(_secs ${LOFTRA_FUZZ_MIN_SECONDS})
    endif()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz-seconds.txt "${_secs}\n")
  message(STATUS "Fuzz targets: ${_n}, ${_secs} s each")
endfunction()
