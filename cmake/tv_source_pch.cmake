# Every library unit starts from one precompiled header of fmt, TBB's loops
# and the standard headers that most library files include. Parsing them
# takes about 0.9 s of CPU; loading the header instead saved 0.4 s of each
# plain unit (-O2) and 0.5 s of each sanitized one (compiled side by side,
# with and without it), over some 170 units in each tree.
# -DTV_SOURCE_PCH=OFF compiles without it, which also shows an include that
# a source file lacks.
# The header's macros must mean in each library what they meant when it was
# made: every library gets the definitions of fmt and TBB (FMT_SHARED and
# TBB_USE_DEBUG in Debug builds) without linking them.
option(TV_SOURCE_PCH "Library units share a precompiled header of fmt, TBB and common standard headers" ON)
if(TV_SOURCE_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/tv_source_pch.cpp "// The owner of the libraries' shared precompiled header.\n")
  add_library(tv_source_pch OBJECT ${CMAKE_BINARY_DIR}/tv_source_pch.cpp)
  target_link_libraries(tv_source_pch PRIVATE fmt::fmt TBB::tbb)
  target_precompile_headers(tv_source_pch PRIVATE
    <fmt/format.h> <tbb/blocked_range.h> <tbb/parallel_for.h>
    <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstring> <expected> <filesystem>
    <functional> <limits> <memory> <optional> <span> <string> <string_view> <type_traits> <unordered_map>
    <utility> <variant> <vector>)
endif()

# Makes the C++ units of every static library defined in `folder` (a folder
# under src/) and its subfolders use the shared header. The header is used
# only under the options it was made with: a library with options of its own
# (the packer's -O1 in a sanitized tree, CGAL's -frounding-math) or that sets
# DISABLE_PRECOMPILE_HEADERS goes without, and so does a file with options of
# its own (-O3): GCC 12 accepts the header under another optimisation level,
# but a sanitized -O3 file of the seam network crashed it.
function(tv_use_source_pch folder)
  if(NOT TV_SOURCE_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_property(common_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
    if(NOT type STREQUAL STATIC_LIBRARY OR disabled OR NOT options STREQUAL common_options)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM tv_source_pch)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>
                                                 $<TARGET_PROPERTY:TBB::tbb,INTERFACE_COMPILE_DEFINITIONS>)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_property(source_options SOURCE ${source} DIRECTORY ${source_dir} PROPERTY COMPILE_OPTIONS)
      if(source_options)
        set_property(SOURCE ${source} DIRECTORY ${source_dir} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    tv_use_source_pch(${subfolder})
  endforeach()
endfunction()
