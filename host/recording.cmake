# The recording IFramework for tests: records the host calls that a provider
# makes and injects failures into them.
add_library(qel_recording_framework STATIC ${CMAKE_CURRENT_LIST_DIR}/RecordingFramework.cpp)
target_include_directories(qel_recording_framework PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qel_recording_framework PUBLIC Threads::Threads)
