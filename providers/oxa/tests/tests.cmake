# Tests of the brand-identity provider, over the simulated engine.

# Without it (the Windows build) the schema tests run on their own.
if(NOT TARGET qel_simengine)
  add_executable(qel_oxa_schema_tests ${CMAKE_CURRENT_LIST_DIR}/OxaSchemaTest.cpp)
  target_link_libraries(qel_oxa_schema_tests PRIVATE qel_oxa_provider GTest::gtest_main)
  gtest_discover_tests(qel_oxa_schema_tests)
endif()

if(TARGET qel_simengine)
# The brand state and the feature decisions, linked in.
add_executable(qel_oxa_tests
  ${CMAKE_CURRENT_LIST_DIR}/BrandStateTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureDecisionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareProfileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OxaSchemaTest.cpp)
target_link_libraries(qel_oxa_tests PRIVATE qel_oxa_provider qel_simengine GTest::gtest_main)
gtest_discover_tests(qel_oxa_tests)

# The built plug-in through our host.
add_executable(qel_oxa_host_tests
  ${CMAKE_CURRENT_LIST_DIR}/OxaProviderHostTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OxaCutReplyTest.cpp)
target_link_libraries(qel_oxa_host_tests PRIVATE qel_test_host qel_simengine GTest::gtest_main)
target_compile_definitions(qel_oxa_host_tests PRIVATE OXA_PLUGIN_PATH="$<TARGET_FILE:OxaProvider>")
add_dependencies(qel_oxa_host_tests OxaProvider)
gtest_discover_tests(qel_oxa_host_tests)
endif()
