tv_add_test(document NAME document_history
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/history_recorder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_selection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_snapshot_records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_store_test.cpp
  LIBS tv_document_history tv_test_support)
