# The segmentation benchmark renders the segmentation tests' fixtures.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
