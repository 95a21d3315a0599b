# The fuzzing build (QEL_FUZZ=ON, clang only): every library is compiled with
# libFuzzer's coverage instrumentation and AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the targets in fuzz/ see and check the
# code they reach. Included before the subdirectories so that all of them
# inherit the flags.
option(QEL_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(QEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QEL_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
