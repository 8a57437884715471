# Installs the library, its public header, a CMake package config and a
# pkg-config file, so that a host's project can find_package(Rule).
include(CMakePackageConfigHelpers)

set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Rule)

install(TARGETS Rule OrvColib orv_platform_headers
  EXPORT RuleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  # Windows: the DLLs beside the programs, the import libraries in lib.
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT RuleTargets NAMESPACE Rule:: DESTINATION ${ORV_CMAKE_DIR})

configure_package_config_file(cmake/RuleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RuleConfig.cmake
  INSTALL_DESTINATION ${ORV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RuleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/RuleConfig.cmake
  ${PROJECT_BINARY_DIR}/RuleConfigVersion.cmake
  DESTINATION ${ORV_CMAKE_DIR})

configure_file(cmake/Rule.pc.in ${PROJECT_BINARY_DIR}/Rule.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/Rule.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
