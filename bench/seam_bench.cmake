# The seam bench reads the random-weight seam model of the goldens.
target_compile_definitions(${BENCH_TARGET} PRIVATE TV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
