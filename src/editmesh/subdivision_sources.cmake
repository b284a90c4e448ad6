# Subdivision levels and the symmetry mirror.
target_sources(tv_editmesh PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mirror_replay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_block_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_blocks_plain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_blocks_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision_stencils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdivision_topology.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symmetry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symmetry_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/face_loop_reversal.cpp
)
