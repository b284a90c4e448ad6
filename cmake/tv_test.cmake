# tv_add_test(<folder> SOURCES ... LIBS ...)
# One test executable per src/ folder; every test carries the folder's label.
function(tv_add_test folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(target tv_${folder}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${target}
    PROPERTIES LABELS "${folder};${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
