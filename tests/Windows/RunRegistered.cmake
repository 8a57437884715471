# Registers the installation DATA and MAP with Wine's reg add in the registry
# VIEW (/reg:64 or /reg:32), as the README shows, then runs PROGRAM (a list: the program and its arguments) under
# WINE_RUN, its output passed on.
set(key "HKLM\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules")
foreach(value IN ITEMS "InstalledData;${DATA}" "InstalledMap;${MAP}")
  list(GET value 0 name)
  list(GET value 1 path)
  execute_process(COMMAND ${WINE_RUN} reg add ${key} /v ${name} /t REG_SZ /d ${path} /f ${VIEW}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "reg add ${name} exited ${rc}\n${err}")
  endif()
endforeach()
execute_process(COMMAND ${WINE_RUN} ${PROGRAM} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited ${rc}")
endif()
