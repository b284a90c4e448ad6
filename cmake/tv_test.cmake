# tv_add_test(<folder> [NAME <name>] SOURCES ... LIBS ... [LABELS ...])
# One test executable per src/ folder (tv_<folder>_tests), or per named part
# of a folder (tv_<name>_tests); every test carries the folder's label.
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
    PROPERTIES LABELS "${folder};${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
