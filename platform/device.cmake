# The device seam. On Linux it is backed by the simulated engine (one shared
# library per process); the Windows build backs the same header with the real
# configuration-manager and device functions.
if(WIN32)
  add_library(qel_platform_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformWindows.cpp)
  target_link_libraries(qel_platform_device PUBLIC qel_platform_types cfgmgr32)

  # The backing and the engine link's overlapped requests on a named pipe
  # that the test serves.
  add_executable(qel_platform_device_windows_tests ${CMAKE_CURRENT_LIST_DIR}/tests/DevicePlatformWindowsTest.cpp)
  target_link_libraries(qel_platform_device_windows_tests PRIVATE qel_engine GTest::gtest_main Threads::Threads)
  gtest_discover_tests(qel_platform_device_windows_tests)
else()
  add_library(qel_platform_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformSim.cpp)
  target_link_libraries(qel_platform_device PUBLIC qel_platform_types qel_simengine)
endif()
