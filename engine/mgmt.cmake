# qel_engine_mgmt: the management client commands, over the transport.
if(TARGET qel_engine)
  add_library(qel_engine_mgmt STATIC ${CMAKE_CURRENT_LIST_DIR}/EngMgmt.cpp)
  target_include_directories(qel_engine_mgmt PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qel_engine_mgmt PUBLIC qel_engine)
endif()
