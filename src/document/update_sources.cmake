# The object update pass, vertex constraints, object-level edits, the
# inference fill preview with patch acceptance, and the camera maths.
target_sources(tv_document PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constraints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fill_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_edits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_accept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_pass.cpp
)
target_link_libraries(tv_document PRIVATE TBB::tbb)
