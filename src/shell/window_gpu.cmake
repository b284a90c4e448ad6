# Window GPU resources: the shared holder and its per-frame creation.
target_sources(tv_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_gpu.cpp)
target_link_libraries(tv_shell PUBLIC tv_render tv_platform_gpu)
