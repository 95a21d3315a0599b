# The device seam. On this machine it is backed by the simulated engine (one
# shared library per process); a Windows build backs the same header with the
# real configuration-manager and device functions.
add_library(qel_platform_device STATIC ${CMAKE_CURRENT_LIST_DIR}/DevicePlatformSim.cpp)
target_link_libraries(qel_platform_device PUBLIC qel_platform_types qel_simengine)
