# The module-properties document over the Windows module seam, with a small
# library that carries a version resource beside the test program.
add_library(qel_versioned_library SHARED
  ${CMAKE_CURRENT_LIST_DIR}/VersionedLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionedLibrary.rc)
set_target_properties(qel_versioned_library PROPERTIES PREFIX "" OUTPUT_NAME VersionedLibrary)
target_sources(framework_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ModulePropertiesWindowsTest.cpp)
target_compile_definitions(framework_tests PRIVATE
  QEL_VERSIONED_LIBRARY_NAME="$<TARGET_FILE_NAME:qel_versioned_library>")
add_dependencies(framework_tests qel_versioned_library)
