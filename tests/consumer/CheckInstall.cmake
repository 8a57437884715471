# Installs the build tree into a fresh prefix, then builds and runs a host's
# project against it, once through find_package and once through pkg-config.
# Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, and CONSUMER_FLAGS for the host's compiler.
# Cross-built for Windows, TOOLCHAIN names the toolchain file and EMULATOR runs
# the host; the installed files are checked by name, and pkg-config is not
# used there.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(TOOLCHAIN)
  foreach(file bin/Rule.dll bin/OrvColib.dll lib/libRule.dll.a include/Rule/ORVRuleReader.h
                lib/cmake/Rule/RuleConfig.cmake)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the installation has no ${file}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DRule_DIR=${prefix}/lib/cmake/Rule
      -DCMAKE_EXE_LINKER_FLAGS=-static)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  # The host finds the DLLs beside itself.
  file(GLOB dlls ${prefix}/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${WORK_DIR}/build)
  run(${EMULATOR} ${WORK_DIR}/build/consumer.exe)
  return()
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs Rule
    RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know Rule")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CONSUMER_FLAGS}")
  run(c++ ${extra} ${SOURCE_DIR}/consumer.cpp ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/pc-consumer)
  run(${WORK_DIR}/pc-consumer)
endif()
