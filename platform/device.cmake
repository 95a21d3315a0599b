# The device seam. On Linux it is backed by the simulated engine (one shared
# library per process); the Windows build backs the same header with the real
# configuration-manager and device functions.
if(WIN32)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformWindows.cpp)
    add_library(qel_platform_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformWindows.cpp)
    target_link_libraries(qel_platform_device PUBLIC qel_platform_types cfgmgr32)
  endif()
else()
  add_library(qel_platform_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformSim.cpp)
  target_link_libraries(qel_platform_device PUBLIC qel_platform_types qel_simengine)
endif()
