tv_add_test(document NAME document_codec
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/debug_startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_codec_test.cpp
  LIBS tv_document_files tv_test_support)
# The file tests run a small independent checker kept beside them.
target_compile_definitions(tv_document_codec_tests PRIVATE TV_DOCUMENT_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
