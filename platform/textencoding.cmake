# The platform's text encoding: base64 and hexadecimal text of binary data.
# Windows has its own; elsewhere the encoder is ours.
if(WIN32)
  add_library(qel_platform_textencoding STATIC ${CMAKE_CURRENT_LIST_DIR}/TextEncodingWindows.cpp)
  target_link_libraries(qel_platform_textencoding PUBLIC crypt32)
else()
  add_library(qel_platform_textencoding STATIC ${CMAKE_CURRENT_LIST_DIR}/TextEncoding.cpp)
endif()
target_include_directories(qel_platform_textencoding PUBLIC ${PROJECT_SOURCE_DIR})

# What every backing promises, and the further promises of our own encoder.
add_executable(qel_platform_textencoding_tests ${CMAKE_CURRENT_LIST_DIR}/tests/TextEncodingTest.cpp)
if(NOT WIN32)
  target_sources(qel_platform_textencoding_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/TextEncodingPortableTest.cpp)
endif()
target_link_libraries(qel_platform_textencoding_tests PRIVATE qel_platform_textencoding GTest::gtest_main)
gtest_discover_tests(qel_platform_textencoding_tests)
