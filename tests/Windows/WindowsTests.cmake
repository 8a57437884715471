# What the Windows tests need before any test is defined: GoogleTest built for
# MinGW from the sources of Debian's googletest package (nothing is
# downloaded), Wine's private prefix as a fixture, and the test copy of the
# module whose entry routine is watched.
set(ORV_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest's sources, built for the Windows tests")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORV_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Wine in the build's own prefix: one persistent server for the run, ended
# after the last test that needs it.
add_test(NAME wine_start COMMAND ${ORV_WINE_RUN} cmd /c exit)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_stop COMMAND ${ORV_WINE_RUN} --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# The module's objects again, with its entry routine wrapped by a probe that
# logs what it finds of the reader at each process notification.
add_library(rule_entry_probe SHARED
  $<TARGET_OBJECTS:rule_objects>
  ${CMAKE_CURRENT_LIST_DIR}/EntryOrderProbe.cpp)
target_link_libraries(rule_entry_probe PRIVATE rule_objects orv_settings OrvColib)
# 32-bit names carry the size of the arguments of a WINAPI function.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(rule_entry_probe PRIVATE -Wl,--wrap=DllMain@12)
else()
  target_link_options(rule_entry_probe PRIVATE -Wl,--wrap=DllMain)
endif()
set_target_properties(rule_entry_probe PROPERTIES PREFIX "")
