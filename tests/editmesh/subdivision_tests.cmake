# Subdivision and symmetry. The Catmull-Clark results are compared with
# OpenSubdiv's Far refiner as an independent reference, so the test program
# needs libosd-dev (scripts/setup installs it).
find_path(TV_OPENSUBDIV_INCLUDE_DIR opensubdiv/far/topologyRefiner.h)
find_library(TV_OPENSUBDIV_CPU_LIBRARY osdCPU)
if(NOT TV_OPENSUBDIV_INCLUDE_DIR OR NOT TV_OPENSUBDIV_CPU_LIBRARY)
  message(FATAL_ERROR "OpenSubdiv (osdCPU) not found: the subdivision tests compare against it. "
                      "Install libosd-dev (scripts/setup).")
endif()

tv_add_test(editmesh
  NAME editmesh_subdivision
  SOURCES
    preview_blocks_test.cpp
    subdivision_reference_test.cpp
    subdivision_test.cpp
    symmetry_test.cpp
  LIBS tv_editmesh tv_test_support TBB::tbb ${TV_OPENSUBDIV_CPU_LIBRARY})
target_include_directories(tv_editmesh_subdivision_tests SYSTEM PRIVATE ${TV_OPENSUBDIV_INCLUDE_DIR})
