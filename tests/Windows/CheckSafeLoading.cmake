# Where Windows finds what the module needs, and what ruletool.exe says when
# the registry holds the installation in the other view. Run with
# -DWINE_RUN=... -DVIEW=/reg:64|/reg:32 -DBITS=64|32 -DRULETOOL=... -DHOST=...
# -DLIBRARY=... -DDATA=Z:... -DMAP=Z:... -DWORK_DIR=...
set(key "HKLM\\SOFTWARE\\HALDU\\TELMARIS\\ORV2\\Agents\\Rules")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/host ${WORK_DIR}/current)

function(reg)
  execute_process(COMMAND ${WINE_RUN} reg ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(reg_status ${rc} PARENT_SCOPE)
endfunction()
function(register view)
  foreach(value IN ITEMS "InstalledData;${DATA}" "InstalledMap;${MAP}")
    list(GET value 0 name)
    list(GET value 1 path)
    reg(add ${key} /v ${name} /t REG_SZ /d ${path} /f ${view})
    if(NOT reg_status EQUAL 0)
      message(FATAL_ERROR "reg add ${name} ${view} exited ${reg_status}")
    endif()
  endforeach()
endfunction()

# A planted OrvColib.dll in the current folder is not the one that the guide's
# host gets when it loads Rule.dll from its own folder by full path.
register(${VIEW})
file(WRITE ${WORK_DIR}/current/OrvColib.dll "not a library")
file(COPY ${HOST} DESTINATION ${WORK_DIR}/host)
get_filename_component(hostName ${HOST} NAME)
execute_process(COMMAND ${WINE_RUN} ${WORK_DIR}/host/${hostName} Z:${LIBRARY} SupportsJumboFrames
  WORKING_DIRECTORY ${WORK_DIR}/current
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^SupportsJumboFrames = 1\r?\n$")
  message(FATAL_ERROR "the host beside a planted OrvColib.dll: exit ${rc}\n${out}${err}")
endif()

# The installation in the other view only: ruletool.exe says where it is and
# how to write the view that its Rule.dll reads.
if(BITS EQUAL 64)
  reg(delete ${key} /f /reg:64)
  register(/reg:32)
  execute_process(COMMAND ${WINE_RUN} ${RULETOOL} eval
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  reg(delete ${key} /f /reg:32)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "the 32-bit view holds it, for a 32-bit Rule.dll \\(register the installation with reg add \\.\\.\\. /reg:64\\)")
    message(FATAL_ERROR "ruletool eval with the key in the other view: exit ${rc}\n${out}${err}")
  endif()
endif()
