# The benchmark's records come from the codec tests; msgpack-cxx (header-only,
# Debian libmsgpack-cxx-dev) is the optional comparison.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/codec)
find_path(TV_MSGPACK_CXX_INCLUDE msgpack.hpp)
if(TV_MSGPACK_CXX_INCLUDE)
  target_include_directories(${BENCH_TARGET} PRIVATE ${TV_MSGPACK_CXX_INCLUDE})
  target_compile_definitions(${BENCH_TARGET} PRIVATE TV_HAVE_MSGPACK_CXX=1 MSGPACK_NO_BOOST)
endif()
