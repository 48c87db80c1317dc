# The Win32 + WebView2 backend under Wine (included by this folder's CMakeLists): a window's
# page against a stand-in runtime, windows with the overlay's styles on the fixture's
# display, and movra.exe where there is no WebView2 runtime.
add_executable(movra_windows_platform_tests
  ${CMAKE_CURRENT_LIST_DIR}/webview_adapter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_window_test.cpp
)
target_link_libraries(movra_windows_platform_tests PRIVATE movra_platform_windows GTest::gtest_main)
target_compile_options(movra_windows_platform_tests PRIVATE ${MOVRA_WARNINGS})
movra_wine_test(windows_platform movra_windows_platform_tests)

add_test(NAME windows_runtime_missing
  COMMAND ${CMAKE_COMMAND} -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR} -DMOVRA=$<TARGET_FILE:movra>
    -P ${CMAKE_CURRENT_LIST_DIR}/runtime_missing.cmake)
set_tests_properties(windows_runtime_missing PROPERTIES FIXTURES_REQUIRED wine LABELS wine RUN_SERIAL TRUE
  TIMEOUT 120 ENVIRONMENT "MOVRA_WINE_DIR=${MOVRA_WINE_DIR}")
