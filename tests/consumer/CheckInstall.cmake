# Puts the package into a fresh prefix, then builds and runs a host's project
# against it through find_package, and on Linux once more through pkg-config.
# Expects BUILD_DIR, SOURCE_DIR, WORK_DIR, and CONSUMER_FLAGS for the host's
# compiler. Cross-built for Windows, TOOLCHAIN names the toolchain file and
# EMULATOR runs the host; pkg-config is not used there.
#
# The prefix is the installation (cmake --install), or with ARCHIVE the
# release archive that cpack makes of the build: its files must be those
# that CONTENTS lists, its SHA256SUMS must hold, its DLLs are signed with a
# certificate made for the test and verified, and the host, run on the
# sample installation (SAMPLE_DATA, SAMPLE_MAP) for the adapter file
# ADAPTER, must answer as the archive's own ruletool eval does.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}")
  endif()
endfunction()

# The archive's files, relative to its one top folder, against CONTENTS.
function(check_contents archive top)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive}
    RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list ${archive}")
  endif()
  string(REPLACE "\n" ";" entries "${listing}")
  set(files "")
  foreach(entry IN LISTS entries)
    if(entry STREQUAL "" OR entry MATCHES "/$")
      continue()
    endif()
    string(REGEX REPLACE "^${top}/" "" relative "${entry}")
    if(relative STREQUAL entry)
      message(FATAL_ERROR "${entry} is outside the archive's folder ${top}")
    endif()
    list(APPEND files "${relative}")
  endforeach()
  list(SORT files)
  file(STRINGS ${CONTENTS} expected)
  list(SORT expected)
  if(NOT files STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${files})
    set(unexpected ${files})
    list(REMOVE_ITEM unexpected ${expected})
    message(FATAL_ERROR "${archive} does not hold the files of ${CONTENTS}:\n"
      "  missing: ${missing}\n  unexpected: ${unexpected}")
  endif()
endfunction()

# Every line of SHA256SUMS holds for the file it names.
function(check_sums root)
  file(STRINGS ${root}/SHA256SUMS lines)
  if(NOT lines)
    message(FATAL_ERROR "${root}/SHA256SUMS is empty")
  endif()
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
      message(FATAL_ERROR "not a SHA256SUMS line: ${line}")
    endif()
    file(SHA256 ${root}/${CMAKE_MATCH_2} hash)
    if(NOT hash STREQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "SHA256SUMS does not hold for ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endfunction()

# Signs the DLLs with a certificate made here, and verifies them against it.
function(sign_and_verify root)
  set(cert ${WORK_DIR}/test-cert.pem)
  set(key ${WORK_DIR}/test-key.pem)
  run(openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Rule test signing"
    -keyout ${key} -out ${cert})
  set(ENV{ORV_SIGN_CERT} ${cert})
  set(ENV{ORV_SIGN_KEY} ${key})
  foreach(dll Rule.dll OrvColib.dll)
    run(${CMAKE_COMMAND} -DORV_SIGN_FILES=${root}/bin/${dll}
      -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/OrvSign.cmake)
    execute_process(COMMAND osslsigncode verify -CAfile ${cert} -in ${root}/bin/${dll}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "Signature verification: ok")
      message(FATAL_ERROR "the signature of ${dll} does not verify:\n${out}")
    endif()
  endforeach()
endfunction()

if(ARCHIVE)
  run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/archive)
  file(GLOB archive ${WORK_DIR}/archive/Rule-*.zip ${WORK_DIR}/archive/Rule-*.tar.gz)
  get_filename_component(name ${archive} NAME)
  string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${name}")
  check_contents(${archive} ${top})
  file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
  run(${CMAKE_COMMAND} -E chdir ${WORK_DIR}/unpacked ${CMAKE_COMMAND} -E tar xf ${archive})
  set(prefix ${WORK_DIR}/unpacked/${top})
  check_sums(${prefix})
  if(TOOLCHAIN)
    sign_and_verify(${prefix})
  endif()
else()
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()

if(TOOLCHAIN)
  foreach(file bin/Rule.dll bin/OrvColib.dll lib/libRule.dll.a include/ORVRuleReader.h
                lib/cmake/Rule/RuleConfig.cmake)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the installation has no ${file}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DRule_DIR=${prefix}/lib/cmake/Rule
      -DCMAKE_EXE_LINKER_FLAGS=-static)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  # The project's own build step put the DLLs beside the host.
  foreach(dll Rule.dll OrvColib.dll)
    if(NOT EXISTS ${WORK_DIR}/build/${dll})
      message(FATAL_ERROR "$<TARGET_RUNTIME_DLLS> did not name ${dll}")
    endif()
  endforeach()
  set(host ${EMULATOR} ${WORK_DIR}/build/consumer.exe)
  set(ruletool ${EMULATOR} ${prefix}/bin/ruletool.exe)
else()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
      -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  set(host ${WORK_DIR}/build/consumer)
  set(ruletool ${prefix}/bin/ruletool)
endif()
run(${host})

if(ARCHIVE)
  # The sample installation, registered where the host's module reads it.
  if(TOOLCHAIN)
    set(key "HKLM\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules")
    run(${EMULATOR} reg add ${key} /v InstalledData /t REG_SZ /d Z:${SAMPLE_DATA} /f ${VIEW})
    run(${EMULATOR} reg add ${key} /v InstalledMap /t REG_SZ /d Z:${SAMPLE_MAP} /f ${VIEW})
    set(adapter Z:${ADAPTER})
  else()
    set(registry ${WORK_DIR}/registry.reg)
    file(WRITE ${registry} "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules]\n"
      "\"InstalledData\"=\"${SAMPLE_DATA}\"\n\"InstalledMap\"=\"${SAMPLE_MAP}\"\n")
    set(ENV{ORV_REGISTRY} ${registry})
    set(adapter ${ADAPTER})
  endif()
  execute_process(COMMAND ${ruletool} eval --adapter ${adapter} --json
    RESULT_VARIABLE rc OUTPUT_VARIABLE json ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the archive's ruletool eval exited ${rc}\n${err}")
  endif()
  # ruletool's answers as the host prints them.
  string(JSON count LENGTH "${json}" rules)
  math(EXPR last "${count} - 1")
  set(names "")
  set(expected "")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" rules ${i} name)
    string(JSON kind GET "${json}" rules ${i} kind)
    list(APPEND names ${name})
    if(kind STREQUAL "list")
      string(JSON length LENGTH "${json}" rules ${i} list)
      math(EXPR lastValue "${length} - 1")
      set(values "")
      foreach(k RANGE ${lastValue})
        string(JSON value GET "${json}" rules ${i} list ${k})
        list(APPEND values ${value})
      endforeach()
      string(REPLACE ";" "," values "${values}")
      string(APPEND expected "${name}=${values}\n")
    elseif(kind STREQUAL "false")
      string(APPEND expected "${name}=false\n")
    else()
      string(JSON value GET "${json}" rules ${i} value)
      string(APPEND expected "${name}=${value}\n")
    endif()
  endforeach()
  execute_process(COMMAND ${host} ${adapter} ${names}
    RESULT_VARIABLE rc OUTPUT_VARIABLE answered ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" answered "${answered}")
  if(NOT rc EQUAL 0 OR NOT answered STREQUAL expected OR count EQUAL 0)
    message(FATAL_ERROR "the host built from the archive answers otherwise than its ruletool "
      "eval (exit ${rc}):\n${answered}--- ruletool eval:\n${expected}${err}")
  endif()
  return()
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG AND NOT TOOLCHAIN)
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
