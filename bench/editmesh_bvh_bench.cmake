# Optional comparison with Embree 3 on the same mesh and rays.
find_package(embree 3 QUIET)
if(embree_FOUND)
  target_link_libraries(${BENCH_TARGET} PRIVATE embree)
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_BENCH_HAVE_EMBREE=1)
endif()
