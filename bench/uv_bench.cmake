# CHOLMOD, to compare the solver's two factorisations (the solver links it itself).
find_library(TV_CHOLMOD_LIBRARY cholmod REQUIRED)
find_path(TV_CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
target_include_directories(${BENCH_TARGET} SYSTEM PRIVATE ${TV_CHOLMOD_INCLUDE_DIR})
target_link_libraries(${BENCH_TARGET} PRIVATE ${TV_CHOLMOD_LIBRARY})
