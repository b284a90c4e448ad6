# The patch solver benchmark places the solver tests' hand-made templates.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/solver/template_fixture.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${BENCH_TARGET} PRIVATE TBB::tbb)
# The learned fill scorer ranks the fills in the cases that ask for it.
target_link_libraries(${BENCH_TARGET} PRIVATE tv_inference)
# The formula template library, the shipped library's baseline.
target_compile_definitions(${BENCH_TARGET} PRIVATE TV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
