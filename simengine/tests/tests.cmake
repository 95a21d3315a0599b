# Tests of the simulated engine itself: the profile loader and the driver's
# behaviour behind the device seam.
add_executable(qel_simengine_tests
  ${CMAKE_CURRENT_LIST_DIR}/SimDriverTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimProfileTest.cpp)
target_link_libraries(qel_simengine_tests PRIVATE qel_simengine qel_platform_device GTest::gtest_main)
gtest_discover_tests(qel_simengine_tests)
