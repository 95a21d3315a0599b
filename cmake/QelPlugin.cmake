# qel_add_plugin(<name> SOURCES ... LIBRARIES ...)
# Builds a provider plug-in: a shared library that exports exactly the six
# entry points the host resolves, plus the type information of the exception
# family so that the host can catch those exceptions by type.
function(qel_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set(_map "${CMAKE_SOURCE_DIR}/cmake/plugin-exports.map")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_map}" "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${_map}" PREFIX "lib")
endfunction()
