# Record descriptors, document save and read, the debug save and the
# start-up model.
target_sources(tv_document PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atomic_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_model.cpp
)
target_link_libraries(tv_document PUBLIC tv_codec)
