# Checks of Rule.dll as a file: its export table and its version resource;
# and of the installed package, which a host's project builds against.
add_test(NAME export_table
  COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -DLIBRARY=$<TARGET_FILE:Rule>
    -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/export_table.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckExportTable.cmake)

add_executable(version_info ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cpp)
target_link_libraries(version_info PRIVATE orv_settings orv_platform_headers version)
add_dependencies(version_info Rule)
add_test(NAME version_resource COMMAND version_info $<TARGET_FILE_NAME:Rule>)
set_tests_properties(version_resource PROPERTIES
  FIXTURES_REQUIRED wine
  PASS_REGULAR_EXPRESSION
    "^FileDescription: Rule Module\r?\nInternalName: Rule Module\r?\nFileVersion: ${PROJECT_VERSION}\r?\nfixed: ${PROJECT_VERSION}.0\r?\n$")

add_test(NAME install_and_consume
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    "-DEMULATOR=${ORV_WINE_RUN}"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/CheckInstall.cmake)
set_tests_properties(install_and_consume PROPERTIES FIXTURES_REQUIRED wine)
