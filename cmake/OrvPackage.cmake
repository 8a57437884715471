# The release archive of one platform, made by CPack from the installation:
# Rule-VERSION-win64.zip, Rule-VERSION-win32.zip or Rule-VERSION-linux.tar.gz.
# The installation is also what the archive holds: the libraries stripped,
# their debug information beside them, an import library for Microsoft's
# linker on Windows, the documentation, and SHA256SUMS over it all.
# Included last, so that its install steps run after every other.

install(FILES README.md docs/hosts.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(ORV_PLATFORM STREQUAL "Windows")
  set(orv_archive_system win64)
  set(orv_dlltool_machine i386:x86-64)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(orv_archive_system win32)
    set(orv_dlltool_machine i386)
  endif()
  # Rule.lib: the import library of the C boundary (GetRuleReader) for
  # Microsoft's linker, from the module-definition file's exports that are
  # no C++ names (those are GCC's, which no other compiler links).
  file(STRINGS ${PROJECT_SOURCE_DIR}/Platform/Windows/Rule.def orv_def_lines)
  set(orv_c_def "LIBRARY \"Rule.dll\"\nEXPORTS\n")
  foreach(line IN LISTS orv_def_lines)
    if(line MATCHES "^  ([A-Za-z][A-Za-z0-9_]*) @([0-9]+)$")
      string(APPEND orv_c_def "  ${CMAKE_MATCH_1} @${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/generated/RuleC.def "${orv_c_def}")
  find_program(ORV_DLLTOOL NAMES ${ORV_MINGW_TRIPLE}-dlltool REQUIRED)
  # dlltool names the library's symbols after its output path as given: a
  # name without a folder keeps two builds in two folders the same.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/Rule.lib
    COMMAND ${ORV_DLLTOOL} --machine ${orv_dlltool_machine}
      --input-def generated/RuleC.def --dllname Rule.dll --output-lib Rule.lib
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS ${PROJECT_BINARY_DIR}/generated/RuleC.def
    COMMENT "Making Rule.lib, the import library for Microsoft's linker")
  add_custom_target(rule_msvc_import_library ALL DEPENDS ${PROJECT_BINARY_DIR}/Rule.lib)
  install(FILES ${PROJECT_BINARY_DIR}/Rule.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(orv_shipped_libraries
    ${CMAKE_INSTALL_BINDIR}/Rule.dll ${CMAKE_INSTALL_BINDIR}/OrvColib.dll)
else()
  set(orv_archive_system linux)
  set(orv_shipped_libraries
    ${CMAKE_INSTALL_LIBDIR}/libRule.so.${PROJECT_VERSION}
    ${CMAKE_INSTALL_LIBDIR}/libOrvColib.so.${PROJECT_VERSION})
endif()

# Sanitized and instrumented builds are no release: their libraries are
# installed as built.
if(NOT ORV_SANITIZE AND NOT ORV_SANITIZE_THREAD AND NOT ORV_COVERAGE AND NOT ORV_FUZZ)
  install(CODE "
    set(ORV_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(ORV_SHIPPED \"${orv_shipped_libraries}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/OrvShipLibraries.cmake\")")
endif()

set(CPACK_PACKAGE_NAME Rule)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Rule project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME Rule-${PROJECT_VERSION}-${orv_archive_system})
if(ORV_PLATFORM STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/archive)
set(CPACK_VERBATIM_VARIABLES ON)
# Two archives of one commit are the same bytes: every file's time is the
# commit's (SOURCE_DATE_EPOCH), found when cpack runs.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackTime.cmake.in
  ${PROJECT_BINARY_DIR}/CPackTime.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTime.cmake)
include(CPack)
