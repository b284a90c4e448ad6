# Geometry routines, the triangle BVH and the derived data of a mesh.
target_sources(tv_editmesh PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cage_islands_local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cage_passes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cage_uv_vertices_local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corner_normals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loop_tags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_build_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_closest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_level_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_partition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_ray_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_refit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_scratch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_bvh_walk_layouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ray_walk_isa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moved_vertices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulated_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unwrap_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/used_udims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uv_islands.cpp
)
