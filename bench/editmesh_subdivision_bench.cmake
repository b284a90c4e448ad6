# Optional comparison: OpenSubdiv's Far refiner on the same mesh in the same
# run. Without it the benchmark still builds and runs our own cases.
find_path(TV_BENCH_OPENSUBDIV_INCLUDE_DIR opensubdiv/far/topologyRefiner.h)
find_library(TV_BENCH_OPENSUBDIV_CPU_LIBRARY osdCPU)
if(TV_BENCH_OPENSUBDIV_INCLUDE_DIR AND TV_BENCH_OPENSUBDIV_CPU_LIBRARY)
  target_include_directories(${BENCH_TARGET} SYSTEM PRIVATE ${TV_BENCH_OPENSUBDIV_INCLUDE_DIR})
  target_link_libraries(${BENCH_TARGET} PRIVATE ${TV_BENCH_OPENSUBDIV_CPU_LIBRARY})
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_BENCH_HAS_OPENSUBDIV=1)
else()
  message(STATUS "OpenSubdiv not found: ${BENCH_TARGET} runs without the comparison")
endif()
