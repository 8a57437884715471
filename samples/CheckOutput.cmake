# Runs RULETOOL with ARGS and compares its standard output with EXPECTED.
execute_process(COMMAND ${RULETOOL} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "ruletool ${ARGS} exited ${rc}\n--- output\n${out}\n--- expected\n${expected}\n--- errors\n${err}")
endif()
