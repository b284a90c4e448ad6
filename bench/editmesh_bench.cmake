# Optional comparison: CGAL's Surface_mesh (header-only, Debian libcgal-dev)
# doing the same jobs on the same grids in the same run.
find_package(CGAL QUIET)
if(CGAL_FOUND)
  target_link_libraries(${BENCH_TARGET} PRIVATE CGAL::CGAL)
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_BENCH_HAS_CGAL=1)
else()
  message(STATUS "CGAL not found: ${BENCH_TARGET} runs without the comparison")
endif()
