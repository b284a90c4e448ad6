# Window GPU resources: the shared holder, its per-frame creation, and the
# hooks that join them to the frame loop.
target_sources(tv_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_gpu.cpp ${CMAKE_CURRENT_LIST_DIR}/window_frame.cpp)
target_link_libraries(tv_shell PUBLIC tv_render tv_platform_gpu)
