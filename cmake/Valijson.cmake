# valijson is header-only. Its Debian package depends on many unrelated -dev
# packages, so when no system copy is installed only its headers are taken:
# the package is downloaded and unpacked into the build tree.
set(VALIJSON_PINNED_VERSION "1.0+repack-2")

find_path(VALIJSON_INCLUDE_DIR valijson/validator.hpp
  PATHS /usr/include "${CMAKE_BINARY_DIR}/_deps/valijson/usr/include"
  NO_DEFAULT_PATH)

if(NOT VALIJSON_INCLUDE_DIR)
  set(_vj_dir "${CMAKE_BINARY_DIR}/_deps/valijson")
  file(MAKE_DIRECTORY "${_vj_dir}")
  message(STATUS "valijson: fetching libvalijson-dev=${VALIJSON_PINNED_VERSION} headers")
  execute_process(
    COMMAND apt-get download "libvalijson-dev=${VALIJSON_PINNED_VERSION}"
    WORKING_DIRECTORY "${_vj_dir}"
    RESULT_VARIABLE _vj_download
    OUTPUT_QUIET ERROR_QUIET)
  file(GLOB _vj_debs "${_vj_dir}/libvalijson-dev_*.deb")
  if(NOT _vj_download EQUAL 0 OR NOT _vj_debs)
    message(FATAL_ERROR "valijson: 'apt-get download libvalijson-dev' failed")
  endif()
  list(GET _vj_debs 0 _vj_deb)
  execute_process(COMMAND dpkg-deb -x "${_vj_deb}" "${_vj_dir}" RESULT_VARIABLE _vj_unpack)
  if(NOT _vj_unpack EQUAL 0)
    message(FATAL_ERROR "valijson: could not unpack ${_vj_deb}")
  endif()
  set(VALIJSON_INCLUDE_DIR "${_vj_dir}/usr/include" CACHE PATH "valijson headers" FORCE)
endif()

add_library(valijson INTERFACE)
target_include_directories(valijson SYSTEM INTERFACE "${VALIJSON_INCLUDE_DIR}")
target_compile_definitions(valijson INTERFACE VALIJSON_USE_EXCEPTIONS=1)
