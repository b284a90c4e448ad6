find_package(PkgConfig REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
tv_add_test(shell NAME shell_window_gpu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_gpu_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_frame_test.cpp
  LIBS tv_shell tv_test_support PkgConfig::EPOXY
  LABELS gpu)
