# Checks of Rule.dll as a file: its export table and its version resource;
# and of the installed package, which a host's project builds against.
include(${CMAKE_CURRENT_LIST_DIR}/ExportTable.cmake)

add_executable(version_info ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cpp)
target_link_libraries(version_info PRIVATE orv_settings orv_platform_headers version)
add_dependencies(version_info Rule)
add_test(NAME version_resource COMMAND version_info $<TARGET_FILE_NAME:Rule>)
set_tests_properties(version_resource PROPERTIES
  FIXTURES_REQUIRED wine
  PASS_REGULAR_EXPRESSION "^translation: 0x409 1200\r?
CompanyName: The Rule project\r?
FileDescription: Rule Module\r?
FileVersion: ${PROJECT_VERSION}\r?
InternalName: Rule Module\r?
LegalCopyright: Copyright \\(C\\) 2026 The Rule project\r?
OriginalFilename: Rule.dll\r?
ProductName: Rule\r?
ProductVersion: ${PROJECT_VERSION}\r?
fixed: ${PROJECT_VERSION}.0, product ${PROJECT_VERSION}.0, VFT_DLL, VOS_NT_WINDOWS32\r?
$")

add_test(NAME install_and_consume
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    "-DEMULATOR=${ORV_WINE_RUN}"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/CheckInstall.cmake)
set_tests_properties(install_and_consume PROPERTIES FIXTURES_REQUIRED wine)

# The release archive: its files, its sums, its DLLs signed and verified,
# and a host built from it with the architecture's MinGW toolchain, run on
# the sample installation, answering as the archive's ruletool.exe does.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(archive_system win32)
else()
  set(archive_system win64)
endif()
add_test(NAME archive_and_consume
  COMMAND ${CMAKE_COMMAND}
    -DARCHIVE=ON
    -DCONTENTS=${CMAKE_CURRENT_SOURCE_DIR}/consumer/contents-${archive_system}.txt
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/archive-consumer
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    "-DEMULATOR=${ORV_WINE_RUN}"
    -DVIEW=${ORV_REG_VIEW}
    -DSAMPLE_DATA=${SAMPLE_DATA}
    -DSAMPLE_MAP=${SAMPLE_MAP}
    -DADAPTER=${PROJECT_SOURCE_DIR}/samples/sample-adapter.txt
    -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/CheckInstall.cmake)
set_tests_properties(archive_and_consume PROPERTIES
  FIXTURES_REQUIRED wine RESOURCE_LOCK registry TIMEOUT 300)

# The Windows host program of docs/hosts.md, exactly as the guide shows it,
# on the sample installation registered as the README registers one (reg add).
add_executable(example_host_windows ${PROJECT_SOURCE_DIR}/docs/example/example_host_windows.cpp)
target_include_directories(example_host_windows PRIVATE ${PROJECT_SOURCE_DIR}/Src)
target_link_options(example_host_windows PRIVATE -static)
add_dependencies(example_host_windows Rule)
add_test(NAME example_host_windows_on_the_sample
  COMMAND ${CMAKE_COMMAND}
    "-DWINE_RUN=${ORV_WINE_RUN}"
    -DVIEW=${ORV_REG_VIEW}
    -DDATA=Z:${SAMPLE_DATA}
    -DMAP=Z:${SAMPLE_MAP}
    "-DPROGRAM=$<TARGET_FILE:example_host_windows>;Z:$<TARGET_FILE:Rule>;SupportsJumboFrames"
    -P ${CMAKE_CURRENT_LIST_DIR}/RunRegistered.cmake)
set_tests_properties(example_host_windows_on_the_sample PROPERTIES
  FIXTURES_REQUIRED wine RESOURCE_LOCK registry
  PASS_REGULAR_EXPRESSION "^SupportsJumboFrames = 1\r?\n$")

# Rule.dll's imports found beside it, not in the current folder; a key in the
# other registry view named as such.
add_test(NAME windows_safe_loading
  COMMAND ${CMAKE_COMMAND}
    "-DWINE_RUN=${ORV_WINE_RUN}"
    -DVIEW=${ORV_REG_VIEW}
    -DBITS=${ORV_WINE_ARCH}
    -DRULETOOL=$<TARGET_FILE:ruletool>
    -DHOST=$<TARGET_FILE:example_host_windows>
    -DLIBRARY=$<TARGET_FILE:Rule>
    -DDATA=Z:${SAMPLE_DATA}
    -DMAP=Z:${SAMPLE_MAP}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/safe_loading
    -P ${CMAKE_CURRENT_LIST_DIR}/CheckSafeLoading.cmake)
set_tests_properties(windows_safe_loading PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK registry)

# ruletool.exe's commands as processes, beside the sample tests of eval and check.
add_test(NAME ruletool_exe_dump_asm_version
  COMMAND ${CMAKE_COMMAND}
    "-DWINE_RUN=${ORV_WINE_RUN}"
    -DRULETOOL=$<TARGET_FILE:ruletool>
    -DDATA=${SAMPLE_DATA}
    -DMAP=${SAMPLE_MAP}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/ruletool_exe
    -P ${CMAKE_CURRENT_LIST_DIR}/RuletoolCommands.cmake)
set_tests_properties(ruletool_exe_dump_asm_version PROPERTIES FIXTURES_REQUIRED wine)
