# qel_engine_mgmt: the management client commands, over the transport.
if(TARGET qel_engine)
  add_library(qel_engine_mgmt STATIC ${CMAKE_CURRENT_LIST_DIR}/EngMgmt.cpp)
  target_include_directories(qel_engine_mgmt PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qel_engine_mgmt PUBLIC qel_engine)

  if(TARGET qel_simengine)
  add_executable(qel_engine_mgmt_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/EngMgmtTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/EngMgmtSimClientTest.cpp)
  target_link_libraries(qel_engine_mgmt_tests PRIVATE qel_engine_mgmt qel_simengine GTest::gtest_main)
  gtest_discover_tests(qel_engine_mgmt_tests)
  endif()
endif()
