# Geometry routines, the triangle BVH and derived mesh data.
tv_add_test(editmesh NAME editmesh_geometry
  SOURCES
    derived_data_test.cpp
    triangulated_mesh_test.cpp
    geometry_test.cpp
    mesh_bvh_any_hit_test.cpp
    mesh_bvh_curved_test.cpp
    mesh_bvh_lattice_test.cpp
    mesh_bvh_layouts_test.cpp
    mesh_bvh_order_test.cpp
    mesh_bvh_refit_test.cpp
    mesh_bvh_update_test.cpp
    mesh_bvh_test.cpp
    cage_passes_test.cpp
    uv_islands_test.cpp
  LIBS tv_editmesh tv_test_support TBB::tbb)
