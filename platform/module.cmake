# The module seam: the library's own path and its version information.
if(WIN32)
  add_library(qel_platform_module STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ModulePlatformWindows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulePathCopy.cpp)
  target_link_libraries(qel_platform_module PUBLIC version qel_platform_wide_text)
else()
  add_library(qel_platform_module STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ModulePlatformLinux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModulePathCopy.cpp)
  target_link_libraries(qel_platform_module PUBLIC ${CMAKE_DL_LIBS})
endif()
set_target_properties(qel_platform_module PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(qel_platform_module PUBLIC ${PROJECT_SOURCE_DIR})
