# tv_oss_notices(OUTPUT <file> PROGRAM <target> CONSUMER <target>)
#
# Generates the open-source notices text at build time
# (tools/oss_notices.py) from the Debian copyright files of everything that
# <target> is built from: the libraries on its link line (read from the
# generated build file, so the list is the one the linker gets) and those
# the compiler adds by itself, the header-only libraries it compiles in,
# the fonts embedded by the targets it links, and the libraries they load
# at run time (a target's TV_LOADED_LIBRARIES property, full paths). <consumer> (the target
# that embeds the text) is made to depend on it. Fonts and headers are found
# by walking the target's link closure, which is only complete once every
# target exists, so that part is deferred to the end of the top-level
# directory.

function(tv_oss_notices)
  cmake_parse_arguments(ARG "" "OUTPUT;PROGRAM;CONSUMER" "" ${ARGN})
  # A deferred call reads its arguments when it runs: expand them now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL _tv_oss_notices_rule [[${ARG_OUTPUT}]] [[${ARG_PROGRAM}]] [[${ARG_CONSUMER}]])")
endfunction()

# The probe headers of a header-only library linked as `name`, or empty.
function(_tv_header_probe name out)
  # Header-only libraries, by the name they are linked with (imported targets
  # are visible only in the folder that found them): a header that tells
  # their package.
  set(probes
    "nlohmann_json::nlohmann_json=/usr/include/nlohmann/json.hpp"
    "Eigen3::Eigen=/usr/include/eigen3/Eigen/Core"
    "CGAL::CGAL=/usr/include/CGAL/version.h"
    # CGAL compiles Boost's headers in.
    "CGAL::CGAL=/usr/include/boost/version.hpp")
  set(probe "")
  foreach(entry IN LISTS probes)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 probe_name)
    if(probe_name STREQUAL name)
      list(GET pair 1 header)
      list(APPEND probe ${header})
    endif()
  endforeach()
  set(${out} "${probe}" PARENT_SCOPE)
endfunction()

# Appends the header-only libraries and embedded fonts of `target` and of
# everything it links.
function(_tv_collect_notice_items target items_var seen_var)
  set(items ${${items_var}})
  set(seen ${${seen_var}})
  if(target IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${target})

  set(links "")
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported)
    get_target_property(loaded ${target} TV_LOADED_LIBRARIES)
    if(loaded)
      foreach(library IN LISTS loaded)
        list(APPEND items "library ${library}")
      endforeach()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      get_source_file_property(deps ${source} TARGET_DIRECTORY ${target} OBJECT_DEPENDS)
      foreach(dep IN LISTS deps)
        if(dep MATCHES "\\.(ttf|ttc|otf)$")
          list(APPEND items "font ${dep}")
        endif()
      endforeach()
    endforeach()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()

  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    _tv_header_probe("${link}" probes)
    foreach(header IN LISTS probes)
      list(APPEND items "headers ${header}")
    endforeach()
    if(TARGET ${link})
      _tv_collect_notice_items(${link} items seen)
    endif()
  endforeach()
  set(${items_var} ${items} PARENT_SCOPE)
  set(${seen_var} ${seen} PARENT_SCOPE)
endfunction()

function(_tv_oss_notices_rule output program consumer)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(items "")
  set(seen "")
  _tv_collect_notice_items(${program} items seen)
  foreach(name IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    list(APPEND items "compiler ${name}")
  endforeach()
  list(REMOVE_DUPLICATES items)
  list(JOIN items "\n" text)
  set(list_file ${CMAKE_BINARY_DIR}/oss_notices_items.txt)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${text}\n")
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    message(FATAL_ERROR "the open-source notices read the link line from build.ninja: configure with -G Ninja")
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/oss_notices.py
            --items ${list_file} --ninja ${CMAKE_BINARY_DIR}/build.ninja
            --program $<TARGET_FILE_NAME:${program}> --compiler ${CMAKE_CXX_COMPILER} --output ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/oss_notices.py ${list_file} ${CMAKE_BINARY_DIR}/build.ninja
    COMMENT "Writing the open-source notices from the Debian copyright files"
    VERBATIM)
  add_custom_target(tv_oss_notices DEPENDS ${output})
  add_dependencies(${consumer} tv_oss_notices)
endfunction()
