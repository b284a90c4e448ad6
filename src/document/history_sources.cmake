# Undo history: entries, the private snapshot store, snapshot file forms and
# the recorders.
target_sources(tv_document PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder_edit_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorder_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_target.cpp
)
target_link_libraries(tv_document PUBLIC tv_codec PRIVATE PkgConfig::XXHASH)
