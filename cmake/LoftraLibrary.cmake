# loftra_library(<name> [DEPS <targets>...] [TSAN] [TEST_DEPS <targets>...])
#
# Declares the static library of the current folder:
#  - sources: every *.cpp / *.c below the folder, except under tests/ and
#    under subfolders that are libraries of their own (own CMakeLists.txt);
#  - public include directory: the folder itself;
#  - tests: every tests/*_test.cpp becomes its own GoogleTest executable
#    <name>_<file>, registered with CTest under the label <name>; with TSAN,
#    the ThreadSanitizer build runs them too (see tsan-labels.txt);
#  - QtTest: every tests/*_qtest.cpp becomes a QtTest executable <name>_<file>,
#    run headless from a private bundle (see below);
#  - fuzzers: every tests/fuzz/*.cpp (defining LLVMFuzzerTestOneInput) becomes
#    a libFuzzer executable when LOFTRA_FUZZ is on, registered with CTest
#    (label "fuzz") to run for LOFTRA_FUZZ_SECONDS on tests/fuzz/corpus/<file>/
#    when that folder exists; an input running past LOFTRA_FUZZ_INPUT_TIMEOUT
#    seconds is reported as a hang. A tests/fuzz/<file>.dict beside the
#    target is its libFuzzer dictionary.
#  Test executables run in their build folder and are compiled with
#  LOFTRA_SOURCE_DIR and LOFTRA_TEST_DATA_DIR (= tests/data) defined.
set(LOFTRA_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under CTest")
# One input that runs longer is a hang: libFuzzer reports it (with the input
# saved) well before CTest's own time limit would kill the run unexplained.
set(LOFTRA_FUZZ_INPUT_TIMEOUT 60 CACHE STRING "Seconds one fuzz input may run before libFuzzer reports a hang")

function(loftra_library name)
  cmake_parse_arguments(ARG "TSAN" "" "DEPS;TEST_DEPS" ${ARGN})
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
    if(ARG_TSAN)
      set_property(GLOBAL APPEND PROPERTY LOFTRA_TSAN_LABELS ${name})
    endif()
    foreach(t IN LISTS _tests)
      get_filename_component(_base ${t} NAME_WE)
      set(_exe ${name}_${_base})
      add_executable(${_exe} ${t} ${_helpers})
      # Test helpers several libraries share live once in the top-level tests/support.
      target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
      target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${_exe} PRIVATE
        LOFTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LOFTRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${_exe}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        # Discovered tests take single-valued properties only, so each gets
        # its library's name as its one label.
        PROPERTIES LABELS ${name})
      if(ARG_TSAN)
        set_property(GLOBAL APPEND PROPERTY LOFTRA_TSAN_TEST_TARGETS ${_exe})
      endif()
    endforeach()

    # QtTest executables (tests/*_qtest.cpp) of the desktop libraries: run
    # headless, with the font dpi pinned to 72 (scale factor 1) and no pixel
    # ratio, each from a private bundle (see LoftraBundle.cmake) so that the
    # data root the catalogue finds is its own.
    file(GLOB _qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_qtest.cpp)
    foreach(t IN LISTS _qtests)
      get_filename_component(_base ${t} NAME_WE)
      set(_exe ${name}_${_base})
      add_executable(${_exe} ${t})
      set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
      target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
      target_link_libraries(${_exe} PRIVATE ${name} ${ARG_TEST_DEPS} Qt6::Test Qt6::Widgets)
      target_compile_definitions(${_exe} PRIVATE
        LOFTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LOFTRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        LOFTRA_BUNDLE_CONTENTS="${LOFTRA_BUNDLE_CONTENTS}")
      loftra_private_bundle(${_exe} ${CMAKE_CURRENT_BINARY_DIR}/${_base}-bundle)
      # Qt wants a private runtime folder and warns without one.
      set(_runtime ${CMAKE_CURRENT_BINARY_DIR}/${_base}-runtime)
      file(MAKE_DIRECTORY ${_runtime})
      file(CHMOD ${_runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
      add_test(NAME ${_exe} COMMAND ${_exe})
      set_tests_properties(${_exe} PROPERTIES LABELS ${name} TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=72;QT_SCALE_FACTOR=1;XDG_RUNTIME_DIR=${_runtime}")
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
        set(_args -max_total_time=${LOFTRA_FUZZ_SECONDS} -timeout=${LOFTRA_FUZZ_INPUT_TIMEOUT}
                  -rss_limit_mb=2048 -print_final_stats=0)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${_base}.dict)
          list(APPEND _args -dict=${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${_base}.dict)
        endif()
        if(EXISTS ${_corpus})
          add_test(NAME ${_exe}
                   COMMAND sh -c "mkdir -p '${_work}' && exec \"$0\" \"$@\"" $<TARGET_FILE:${_exe}> ${_args} ${_work} ${_corpus})
        else()
          add_test(NAME ${_exe}
                   COMMAND sh -c "mkdir -p '${_work}' && exec \"$0\" \"$@\"" $<TARGET_FILE:${_exe}> ${_args} ${_work})
        endif()
        set_tests_properties(${_exe} PROPERTIES LABELS "fuzz;${name}" TIMEOUT 600)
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
