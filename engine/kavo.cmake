# qel_engine_kavo: the platform-id client commands, over the transport.
if(TARGET qel_engine)
  add_library(qel_engine_kavo STATIC ${CMAKE_CURRENT_LIST_DIR}/EngKavo.cpp)
  target_include_directories(qel_engine_kavo PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qel_engine_kavo PUBLIC qel_engine)

  if(TARGET qel_simengine)
  add_executable(qel_engine_kavo_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/EngKavoTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/EngKavoCutReplyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/EngKavoSimClientTest.cpp)
  target_link_libraries(qel_engine_kavo_tests PRIVATE qel_engine_kavo qel_simengine GTest::gtest_main)
  gtest_discover_tests(qel_engine_kavo_tests)
  endif()
endif()
