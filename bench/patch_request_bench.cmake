# The fill request benchmark renders the segmentation tests' fixtures and
# builds its 64-quad loop with the solver tests' polygon helper.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/solver/template_fixture.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
