# The platform's text encoding: base64 and hexadecimal text of binary data.
add_library(qel_platform_textencoding STATIC ${CMAKE_CURRENT_LIST_DIR}/TextEncoding.cpp)
target_include_directories(qel_platform_textencoding PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(qel_platform_textencoding_tests ${CMAKE_CURRENT_LIST_DIR}/tests/TextEncodingTest.cpp)
target_link_libraries(qel_platform_textencoding_tests PRIVATE qel_platform_textencoding GTest::gtest_main)
gtest_discover_tests(qel_platform_textencoding_tests)
