# The dependencies of the Windows build. The header-only libraries are the
# Debian packages that the Linux build uses; their folders are linked into one
# include folder of the build tree so that /usr/include itself never reaches
# the Windows include path. GoogleTest is built from Debian's sources.
set(_qel_headers "${CMAKE_BINARY_DIR}/_deps/headers")
file(MAKE_DIRECTORY "${_qel_headers}")
function(_qel_link_headers folder)
  if(NOT EXISTS "/usr/include/${folder}")
    message(FATAL_ERROR "Windows build: /usr/include/${folder} is missing (run scripts/setup.sh)")
  endif()
  file(CREATE_LINK "/usr/include/${folder}" "${_qel_headers}/${folder}" SYMBOLIC)
endfunction()

_qel_link_headers(nlohmann)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_qel_headers}")

_qel_link_headers(CLI)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${_qel_headers}")

# A system copy of valijson is linked in like the others; without one,
# Valijson.cmake unpacks the package's headers into a folder of their own.
if(EXISTS /usr/include/valijson/validator.hpp)
  _qel_link_headers(valijson)
  set(VALIJSON_INCLUDE_DIR "${_qel_headers}" CACHE PATH "valijson headers")
endif()

find_package(Threads REQUIRED)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
# Our warning options are not GoogleTest's.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
# GoogleTest defines the GTest:: names itself.
