# The solver benchmark builds its layouts and templates with the solver tests' fixtures.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/solver/layout_fixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/solver/template_fixture.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${BENCH_TARGET} PRIVATE tv_editmesh TBB::tbb)
