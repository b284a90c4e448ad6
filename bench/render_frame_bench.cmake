# The frame benchmark renders through the headless viewport of the render tests.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render/headless_viewport.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
