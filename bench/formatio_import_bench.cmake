# The FBX files come from the test fixture writer; assimp (Debian
# libassimp-dev) is the optional comparison, used here only.
target_sources(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/formatio/import/fbx_fixture.cpp)
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/formatio/import)
find_package(ZLIB REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE fmt::fmt ZLIB::ZLIB)
find_package(assimp QUIET)
if(assimp_FOUND)
  target_link_libraries(${BENCH_TARGET} PRIVATE assimp::assimp)
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_HAVE_ASSIMP=1)
endif()
