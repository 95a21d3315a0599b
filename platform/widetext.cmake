# Windows text between narrow code-page text and the system's wide text.
if(WIN32)
  add_library(qel_platform_wide_text STATIC ${CMAKE_CURRENT_LIST_DIR}/WideTextWindows.cpp)
  set_target_properties(qel_platform_wide_text PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(qel_platform_wide_text PUBLIC ${PROJECT_SOURCE_DIR})
endif()
