# The release (the preset `release`): the three archives, Rule-VERSION-win64.zip,
# Rule-VERSION-win32.zip and Rule-VERSION-linux.tar.gz, each made by cpack
# from a build of its own of this source, without the tests, and put
# together in this build folder. ORV_SIGN_CERT and ORV_SIGN_KEY in the
# environment sign the DLLs (cmake/OrvSign.cmake).

# system, and the toolchain file of its cross-build ("" for this machine)
set(orv_release_builds
  "win64|${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
  "win32|${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake"
  "linux|")
set(orv_release_targets "")
foreach(build IN LISTS orv_release_builds)
  string(REPLACE "|" ";" fields "${build}")
  list(GET fields 0 system)
  list(GET fields 1 toolchain)
  set(dir ${PROJECT_BINARY_DIR}/${system})
  set(toolchain_option "")
  if(toolchain)
    set(toolchain_option -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  endif()
  add_custom_target(release-${system}
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${dir} -G Ninja ${toolchain_option}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF
    COMMAND ${CMAKE_COMMAND} --build ${dir}
    COMMAND cpack --config ${dir}/CPackConfig.cmake -B ${PROJECT_BINARY_DIR}
    COMMENT "Making the ${system} archive"
    VERBATIM)
  list(APPEND orv_release_targets release-${system})
endforeach()
add_custom_target(archives ALL DEPENDS ${orv_release_targets})
add_custom_command(TARGET archives POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E echo "The release archives are in ${PROJECT_BINARY_DIR}:"
  COMMAND ${CMAKE_COMMAND} -E echo "  Rule-${PROJECT_VERSION}-win64.zip"
  COMMAND ${CMAKE_COMMAND} -E echo "  Rule-${PROJECT_VERSION}-win32.zip"
  COMMAND ${CMAKE_COMMAND} -E echo "  Rule-${PROJECT_VERSION}-linux.tar.gz"
  VERBATIM)
