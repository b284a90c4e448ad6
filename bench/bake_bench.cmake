# The bake scenes of the tests, and the optional comparison of the occlusion
# ray index with Embree 3 on the same rays.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bake/bake_scenes.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(embree 3 QUIET)
if(embree_FOUND)
  target_link_libraries(${BENCH_TARGET} PRIVATE embree)
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_BENCH_HAVE_EMBREE=1)
endif()
