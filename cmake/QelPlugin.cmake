# qel_add_plugin(<name> SOURCES ... LIBRARIES ...)
# Builds a provider plug-in: a shared library that exports exactly the six
# entry points the host resolves. On Linux it also exports the type
# information of the exception family so that the host can catch those
# exceptions by type; on Windows the library is <name>.dll, its exports come
# from a module-definition file (type information is matched by name there),
# its only resource is an application manifest asking for asInvoker, and it
# ships without its debug information: that goes to <name>.dll.debug beside
# it, which the library names in its .gnu_debuglink section for debuggers.
if(WIN32)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "Windows build: no objcopy of the toolchain found (binutils-mingw-w64-x86-64)")
  endif()
  set(QEL_PLUGIN_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/plugin.manifest")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/plugin-manifest.rc.in" "${CMAKE_BINARY_DIR}/plugin-manifest.rc" @ONLY)
endif()

function(qel_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(WIN32)
    add_library(${name} SHARED ${ARG_SOURCES}
      "${CMAKE_SOURCE_DIR}/cmake/plugin-exports.def"
      "${CMAKE_BINARY_DIR}/plugin-manifest.rc")
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    set_source_files_properties("${CMAKE_BINARY_DIR}/plugin-manifest.rc" PROPERTIES
      OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/plugin.manifest")
    set_target_properties(${name} PROPERTIES PREFIX "")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${name}>" "$<TARGET_FILE:${name}>.debug"
      COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE:${name}>.debug"
              "$<TARGET_FILE:${name}>"
      COMMENT "Moving the debug information of ${name} to $<TARGET_FILE_NAME:${name}>.debug"
      VERBATIM)
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set(_map "${CMAKE_SOURCE_DIR}/cmake/plugin-exports.map")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_map}" "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${_map}" PREFIX "lib")
endfunction()
