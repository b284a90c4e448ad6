# tv_coverage_copy(<copy> <library> <compile options>...) defines <copy>, a
# static library of <library>'s sources compiled again with the options
# (the fuzz targets' coverage instrumentation), so that the library itself
# stays as it is: a sanitized build with tests can then also build the fuzz
# targets, which share every other library with the tests instead of a tree
# of their own. The copy has the library's include folders, definitions and
# options, and links what it links; a linked library that has a copy named
# <linked>_fuzzed links that copy instead. Link a copy before anything that
# links the library itself: the linker takes each symbol from the first
# archive that defines it, so the uninstrumented members are never used.
function(tv_coverage_copy copy library)
  get_target_property(sources ${library} SOURCES)
  get_target_property(source_dir ${library} SOURCE_DIR)
  set(compiled "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    # The files that a batch unit includes are listed but not compiled.
    get_property(header_only SOURCE ${path} DIRECTORY ${source_dir} PROPERTY HEADER_FILE_ONLY)
    if(NOT header_only)
      list(APPEND compiled ${path})
    endif()
  endforeach()
  add_library(${copy} STATIC ${compiled})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES
                   INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${library} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} ${value})
    endif()
  endforeach()
  get_target_property(linked ${library} LINK_LIBRARIES)
  set(links "")
  foreach(item IN LISTS linked)
    if(TARGET ${item}_fuzzed)
      list(APPEND links ${item}_fuzzed)
    else()
      list(APPEND links ${item})
    endif()
  endforeach()
  target_link_libraries(${copy} PUBLIC ${links})
  target_compile_options(${copy} PRIVATE ${ARGN})
endfunction()
