# qel_add_plugin(<name> SOURCES ... LIBRARIES ...)
# Builds a provider plug-in: a shared library that exports exactly the six
# entry points the host resolves. On Linux it also exports the type
# information of the exception family so that the host can catch those
# exceptions by type; on Windows the library is <name>.dll, its exports come
# from a module-definition file (type information is matched by name there),
# and its only resource is an application manifest asking for asInvoker.
if(WIN32)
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
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set(_map "${CMAKE_SOURCE_DIR}/cmake/plugin-exports.map")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_map}" "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${_map}" PREFIX "lib")
endfunction()
