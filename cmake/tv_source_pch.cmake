# Every library unit starts from one precompiled header of fmt, TBB's loops
# and the standard headers that most library files include: parsing them
# took about a second of each unit (0.9 s of CPU at -O2, 1.0 s sanitized),
# for some 180 units in each tree. -DTV_SOURCE_PCH=OFF compiles without it,
# which also shows an include that a source file lacks.
# The header's macros must mean in each library what they meant when it was
# made: every library gets the definitions of fmt and TBB (FMT_SHARED and
# TBB_USE_DEBUG in Debug builds) without linking them. Files compiled with
# other options (-O3, -frounding-math, the packer's -O1 in a sanitized tree)
# use the header as well: GCC accepts it under any optimisation level that
# defines __OPTIMIZE__ as the header's does.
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
# under src/) and its subfolders use the shared header, except the libraries
# that set DISABLE_PRECOMPILE_HEADERS.
function(tv_use_source_pch folder)
  if(NOT TV_SOURCE_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    if(type STREQUAL STATIC_LIBRARY AND NOT disabled)
      target_precompile_headers(${target} REUSE_FROM tv_source_pch)
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>
                                                   $<TARGET_PROPERTY:TBB::tbb,INTERFACE_COMPILE_DEFINITIONS>)
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    tv_use_source_pch(${subfolder})
  endforeach()
endfunction()
