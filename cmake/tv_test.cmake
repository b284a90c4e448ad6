# Test sources compile in batches: one translation unit includes up to
# TV_TEST_BATCH test files, so GoogleTest's and the project's headers are
# parsed once per batch instead of once per file. Names at file scope (also
# in anonymous namespaces) must therefore differ between the test files of
# one executable. A file that cannot share a unit sets the source property
# SKIP_UNITY_BUILD_INCLUSION and compiles alone. Up to 64 files a unit, more
# than any test program has, so each program is one unit: most of a unit's
# compile time is the headers' code generated again in every unit (above
# all sanitized), and a program's two or three units of sixteen took a
# third to a half more CPU than the one. Libraries' sources stay at eight.
set(TV_TEST_BATCH 64 CACHE STRING "Test files per translation unit (1 compiles each file alone)")
set(TV_TEST_OPTIMIZATION -O0 CACHE STRING "Optimisation of the test programs' own code")
include(${CMAKE_CURRENT_LIST_DIR}/tv_batches.cmake)
# 0: one CTest test per GoogleTest test. N: each test program runs as up to
# N CTest tests, each one process over a share of its tests
# (tests/run_shard.py). CI's sanitized tree uses it: a sanitized process
# spends a tenth of a second or more starting and checking for leaks at its
# exit, in thousands of one-test processes.
set(TV_TEST_SHARDS 0 CACHE STRING "Processes per test program (0: one process per test)")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every test unit starts from one precompiled header of GoogleTest, fmt and
# the standard headers that most test files include: parsing them took a
# second of each unit's ten to fifteen. -DTV_TEST_PCH=OFF compiles without
# it, which also shows an include that a test file lacks.
option(TV_TEST_PCH "Test units share a precompiled header of GoogleTest, fmt and common standard headers" ON)
if(TV_TEST_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/tv_test_pch.cpp "// The owner of the test programs' shared precompiled header.\n")
  add_library(tv_test_pch OBJECT ${CMAKE_BINARY_DIR}/tv_test_pch.cpp)
  # Eigen is in it as well: GCC 12 refuses the SSE intrinsics (which
  # Eigen includes) at -O0 after a precompiled header made without them.
  target_link_libraries(tv_test_pch PRIVATE GTest::gtest fmt::fmt Eigen3::Eigen)
  target_compile_options(tv_test_pch PRIVATE ${TV_TEST_OPTIMIZATION})
  # The header is compiled as the test programs are: with position-
  # independent code on (the model bindings' builds), an object library
  # would get -fPIC and the programs -fPIE, and GCC refuses such a header.
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    set_target_properties(tv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(tv_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_precompile_headers(tv_test_pch PRIVATE
    <gtest/gtest.h> <fmt/format.h> <Eigen/Core>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional> <limits>
    <map> <memory> <optional> <random> <set> <string> <thread> <utility> <vector>)
endif()

# tv_add_test(<folder> [NAME <name>] [SERIAL] SOURCES ... LIBS ... [LABELS ...])
# One test executable per src/ folder (tv_<folder>_tests), or per named part
# of a folder (tv_<name>_tests); every test carries the folder's label and
# the extra LABELS (e.g. gpu for tests that need a display; those run one
# at a time; SERIAL for tests that must run with nothing beside them).
function(tv_add_test folder)
  cmake_parse_arguments(ARG "SERIAL" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_NAME)
    set(target tv_${ARG_NAME}_tests)
  else()
    set(target tv_${folder}_tests)
  endif()
  set(sources ${ARG_SOURCES})
  if(TV_TEST_BATCH GREATER 1)
    tv_batch_sources(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches ${CMAKE_CURRENT_SOURCE_DIR}
                     ${TV_TEST_BATCH} ${ARG_SOURCES})
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # The tests' own code is compiled without optimisation: what they exercise
  # is the libraries', built as the program is, and test files take most of
  # the build's compile time, a third of it in the optimiser.
  target_compile_options(${target} PRIVATE ${TV_TEST_OPTIMIZATION})
  if(TV_TEST_PCH)
    # fmt's definitions (FMT_SHARED) and Eigen's folder are part of the
    # header's state.
    target_precompile_headers(${target} REUSE_FROM tv_test_pch)
    target_link_libraries(${target} PRIVATE fmt::fmt Eigen3::Eigen)
  endif()
  # Tests with windows share one display, where a window that another test
  # opens takes the keyboard focus (and with it input) from this test's
  # window: they take turns.
  set(lock "")
  if("gpu" IN_LIST ARG_LABELS)
    set(lock " RESOURCE_LOCK display")
  endif()
  # A test whose result depends on how much work fits in a time budget runs
  # alone: beside a full parallel run it gets a share of the CPU that no
  # machine promises.
  if(ARG_SERIAL)
    string(APPEND lock " RUN_SERIAL TRUE")
  endif()
  # Window tests keep one process per test: most of their time is the GPU
  # packer's, which works to a time budget, so shards saved them nothing.
  if(TV_TEST_SHARDS GREATER 0 AND NOT "gpu" IN_LIST ARG_LABELS)
    tv_add_test_shards(${target} "${folder};${ARG_LABELS}" "${lock}" ${ARG_SOURCES})
    return()
  endif()
  # The test list is read when CTest starts, not at build time: listing
  # runs every test program once, which the build need not wait for.
  gtest_discover_tests(${target}
    TEST_LIST ${target}_TESTS
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # The discovered tests get their labels from a script that CTest runs
  # after the discovery script: a list of labels cannot pass through
  # gtest_discover_tests' PROPERTIES intact.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${label_script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${folder};${ARG_LABELS}\"${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# The test program as TV_TEST_SHARDS CTest tests <target>_shard_<i>, or as
# many as its sources define tests when they are fewer, with the program's
# labels and locks.
function(tv_add_test_shards target labels lock)
  set(defined 0)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH tests count)
    math(EXPR defined "${defined} + ${count}")
  endforeach()
  set(shards ${TV_TEST_SHARDS})
  if(defined LESS shards)
    set(shards ${defined})
  endif()
  if(shards LESS 1)
    set(shards 1)
  endif()
  separate_arguments(lock_properties UNIX_COMMAND "${lock}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}_shard_${index}
             COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/run_shard.py $<TARGET_FILE:${target}>
                     ${index} ${shards}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}_shard_${index} PROPERTIES LABELS "${labels}" ${lock_properties})
  endforeach()
endfunction()
