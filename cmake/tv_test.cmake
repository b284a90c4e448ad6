# tv_add_test(<folder> [NAME <name>] SOURCES ... LIBS ... [LABELS ...])
# One test executable per src/ folder (tv_<folder>_tests), or per named part
# of a folder (tv_<name>_tests); every test carries the folder's label and
# the extra LABELS (e.g. gpu for tests that need a display; those run one
# at a time).
function(tv_add_test folder)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_NAME)
    set(target tv_${ARG_NAME}_tests)
  else()
    set(target tv_${folder}_tests)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${target}
    TEST_LIST ${target}_TESTS
    DISCOVERY_TIMEOUT 60)
  # The discovered tests get their labels from a script that CTest runs
  # after the discovery script: a list of labels cannot pass through
  # gtest_discover_tests' PROPERTIES intact.
  # Tests with windows share one display, where a window that another test
  # opens takes the keyboard focus (and with it input) from this test's
  # window: they take turns.
  set(lock "")
  if("gpu" IN_LIST ARG_LABELS)
    set(lock " RESOURCE_LOCK display")
  endif()
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${label_script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${folder};${ARG_LABELS}\"${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
