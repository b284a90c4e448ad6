tv_add_test(document NAME document_update
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/update_camera_math_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_cage_edits_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_cage_local_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/constraints_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fill_preview_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/object_edits_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_fast_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_pass_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_derived_refresh_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_block_refresh_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_topology_edit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_preview_blocks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_patch_accept_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_target_interior_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_target_build_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_test_support.cpp
  LIBS tv_document_update tv_test_support)
# Counts the global operator new, which it replaces for the whole program.
tv_add_test(document NAME document_update_allocation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/update_allocation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_test_support.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/allocation_counter.cpp
  LIBS tv_document_update tv_test_support)
