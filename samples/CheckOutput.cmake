# Runs REGISTER (when given), then RULETOOL with ARGS, and compares its
# standard output with EXPECTED, line endings and the folder STRIP (where
# the output names the sample's files) aside; it must exit STATUS (0 when
# not given).
if(REGISTER)
  execute_process(COMMAND ${REGISTER} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${REGISTER} exited ${rc}\n${err}")
  endif()
endif()
execute_process(COMMAND ${RULETOOL} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
if(STRIP)
  string(REPLACE "${STRIP}" "" out "${out}")
endif()
file(READ ${EXPECTED} expected)
if(NOT STATUS)
  set(STATUS 0)
endif()
if(NOT rc EQUAL STATUS OR NOT out STREQUAL expected)
  message(FATAL_ERROR "ruletool ${ARGS} exited ${rc}\n--- output\n${out}\n--- expected\n${expected}\n--- errors\n${err}")
endif()
