# qel_engine: the engine link's device, transport and support routines, over
# the device seam.
add_library(qel_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngOverlappedIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngTransport.cpp)
target_include_directories(qel_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qel_engine PUBLIC qel_platform_device)

# Tests over the simulated engine.
if(TARGET qel_simengine)
add_executable(qel_engine_transport_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngCancelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngConnectTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngDeviceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngSupportTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngTransactTest.cpp)
target_link_libraries(qel_engine_transport_tests PRIVATE qel_engine qel_simengine GTest::gtest_main)
gtest_discover_tests(qel_engine_transport_tests)

# The concurrency test also runs under ThreadSanitizer (label "concurrency").
add_executable(qel_engine_transport_concurrency_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/EngConcurrencyTest.cpp)
target_link_libraries(qel_engine_transport_concurrency_tests
  PRIVATE qel_engine qel_simengine GTest::gtest_main Threads::Threads)
gtest_discover_tests(qel_engine_transport_concurrency_tests PROPERTIES LABELS concurrency)
endif()
