# The Windows host's end-to-end tests: the framework served through a loaded
# test provider, the loader, the shipped libraries read from their files,
# and qel-host.exe on both of them.
add_executable(host_end_to_end_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/HostManifestTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HostOperationsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ExceptionBoundaryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginLoaderWindowsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliverablesTest.cpp)
target_link_libraries(host_end_to_end_tests PRIVATE qel_test_host qel_platform_module GTest::gtest_main)
set(_qel_windows_test_paths
  QEL_TEST_PROVIDER_PATH="$<TARGET_FILE:qel_test_provider>"
  QEL_TEST_PROVIDER_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/test_provider/TestProvider.cpp"
  QEL_INCOMPLETE_PLUGIN_PATH="$<TARGET_FILE:qel_test_incomplete_plugin>"
  QEL_HOST_PATH="$<TARGET_FILE:qel-host>"
  QEL_OXA_PLUGIN_PATH="$<TARGET_FILE:OxaProvider>"
  QEL_KAVO_PLUGIN_PATH="$<TARGET_FILE:KavoProvider>")
target_compile_definitions(host_end_to_end_tests PRIVATE ${_qel_windows_test_paths})
add_dependencies(host_end_to_end_tests qel_test_provider qel_test_incomplete_plugin OxaProvider KavoProvider)
gtest_discover_tests(host_end_to_end_tests)

# qel-host.exe without the engine's device: each refresh waits out the
# connect retries for real (up to 36 s for the platform-id data), so these
# tests are started first.
add_executable(qel_host_windows_tests ${CMAKE_CURRENT_LIST_DIR}/QelHostWindowsTest.cpp)
target_link_libraries(qel_host_windows_tests PRIVATE nlohmann_json::nlohmann_json qel_platform_wide_text
  GTest::gtest_main)
target_compile_definitions(qel_host_windows_tests PRIVATE ${_qel_windows_test_paths})
add_dependencies(qel_host_windows_tests qel-host qel_test_provider OxaProvider KavoProvider)
gtest_discover_tests(qel_host_windows_tests PROPERTIES TIMEOUT 120 COST 1000)

# Library file names in the double-byte code page 932, which wine takes from
# the locale ja_JP.UTF-8 (scripts/setup.sh windows makes it).
add_executable(double_byte_file_name_tests ${CMAKE_CURRENT_LIST_DIR}/DoubleByteFileNameTest.cpp)
target_link_libraries(double_byte_file_name_tests PRIVATE qel_host_loader qel_platform_module GTest::gtest_main)
target_compile_definitions(double_byte_file_name_tests PRIVATE ${_qel_windows_test_paths})
add_dependencies(double_byte_file_name_tests qel-host OxaProvider)
gtest_discover_tests(double_byte_file_name_tests PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8")
